// SPDX-License-Identifier: GPL-2.0-or-later
// Opens a visualisation plug-in the way the player does: the architecture, dlopen, the entry
// point, the descriptor checks, and the slots the player fills before start-up.
#ifndef VPGLS_LOADER_H
#define VPGLS_LOADER_H

#include <functional>
#include <string>

#include "vis_plugin.h"

struct LoadedPlugin {
    void *dl_handle = nullptr;
    VisPlugin *vp = nullptr;
    std::string path;  // kept alive for vp->filename
};

// Opens path with RTLD_NOW and finds get_vplugin_info, calling nothing: a file built for
// another architecture, word size or byte order than this program is refused first, with a
// line naming both (the dynamic linker's names neither). On failure returns false, leaves
// nothing open and puts one line naming the file and the reason in *error.
bool OpenPluginLibrary(const std::string &path, void **dl_handle, get_vplugin_info_fn *entry,
                       std::string *error);

// OpenPluginLibrary, then asks get_vplugin_info for the descriptor, checks it and fills handle,
// filename, xmms_session and disable_plugin as the player does. On failure as above.
bool LoadPlugin(const std::string &path, void (*disable_plugin)(VisPlugin *), LoadedPlugin *out,
                std::string *error);

// The player's answer to a disable request it has chosen to answer, on the requesting thread:
// playback stop when playing, then shut-down, each through call (which calls the slot, at the
// least); an empty slot is not called.
enum class AnswerStep { kPlaybackStop, kCleanup };
void AnswerDisableRequest(const VisPlugin &vp, bool playing,
                          const std::function<void(AnswerStep step, void (*slot)())> &call);

// Closes what LoadPlugin opened. The caller has run the plug-in's cleanup first.
void UnloadPlugin(LoadedPlugin *plugin);

#endif  // VPGLS_LOADER_H
