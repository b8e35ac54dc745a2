// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-in loading with the player's checks; every refusal names the file and the reason.
#include "loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "elf_check.h"

namespace {

bool Refuse(const std::string &path, const std::string &reason, void *dl_handle, std::string *error)
{
    if (dl_handle != nullptr)
        dlclose(dl_handle);
    *error = path + ": " + reason;
    return false;
}

// What a path that is not a regular file is, for the refusal; nullptr for a regular file.
// Reading a FIFO would wait for a writer, and a device or a directory is no plug-in.
const char *NotARegularFile(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

bool OpenPluginLibrary(const std::string &path, void **dl_handle, get_vplugin_info_fn *entry,
                       std::string *error)
{
    // A path that does not exist is left to the dynamic linker's own line.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (const char *kind = NotARegularFile(st))
            return Refuse(path, std::string("not a plug-in file: it is ") + kind, nullptr, error);
    }
    // The dynamic linker's own line for another machine's file names no machine.
    const ElfKind plugin = ReadElfKind(path);
    const ElfKind self = OwnElfKind();
    if (plugin.elf && self.elf &&
        (plugin.machine != self.machine || plugin.word_class != self.word_class ||
         plugin.byte_order != self.byte_order))
        return Refuse(path,
                      "built for " + DescribeElfKind(plugin) + "; this player runs " +
                          DescribeElfKind(self) + " plug-ins",
                      nullptr, error);
    void *handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        const char *why = dlerror();
        return Refuse(path, std::string("cannot load plug-in: ") + (why ? why : "unknown error"),
                      nullptr, error);
    }
    dlerror();
    void *symbol = dlsym(handle, "get_vplugin_info");
    if (symbol == nullptr)
        return Refuse(path, "not a visualisation plug-in: it has no get_vplugin_info", handle,
                      error);
    *dl_handle = handle;
    *entry = reinterpret_cast<get_vplugin_info_fn>(symbol);
    return true;
}

bool LoadPlugin(const std::string &path, void (*disable_plugin)(VisPlugin *), LoadedPlugin *out,
                std::string *error)
{
    void *dl_handle = nullptr;
    get_vplugin_info_fn get_info = nullptr;
    if (!OpenPluginLibrary(path, &dl_handle, &get_info, error))
        return false;
    VisPlugin *vp = get_info();
    if (vp == nullptr)
        return Refuse(path, "get_vplugin_info returned no descriptor", dl_handle, error);
    if (vp->init == nullptr || vp->cleanup == nullptr || vp->render_pcm == nullptr)
        return Refuse(path, "the descriptor lacks init, cleanup or render_pcm", dl_handle, error);
    if (vp->num_pcm_chs_wanted != kPcmChannels)
        return Refuse(path,
                      "the descriptor wants " + std::to_string(vp->num_pcm_chs_wanted) +
                          " PCM channels, not " + std::to_string(kPcmChannels),
                      dl_handle, error);

    out->dl_handle = dl_handle;
    out->vp = vp;
    out->path = path;
    vp->handle = dl_handle;
    vp->filename = &out->path[0];
    vp->xmms_session = 0;
    vp->disable_plugin = disable_plugin;
    return true;
}

void AnswerDisableRequest(const VisPlugin &vp, bool playing,
                          const std::function<void(AnswerStep step, void (*slot)())> &call)
{
    if (playing && vp.playback_stop != nullptr)
        call(AnswerStep::kPlaybackStop, vp.playback_stop);
    call(AnswerStep::kCleanup, vp.cleanup);
}

void UnloadPlugin(LoadedPlugin *plugin)
{
    if (plugin->dl_handle != nullptr)
        dlclose(plugin->dl_handle);
    plugin->dl_handle = nullptr;
    plugin->vp = nullptr;
}
