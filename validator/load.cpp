// SPDX-License-Identifier: GPL-2.0-or-later
// The validator's own opening of the plug-in file: architecture first (the dynamic linker's
// text for another machine names no machine), then dlopen and the entry point.
#include "load.h"

#include <dlfcn.h>

#include "elf_check.h"
#include "watch.h"

bool OpenPluginFile(const std::string &path, OpenedFile *out, std::string *error)
{
    // Another word size or byte order on the same machine is left to the dynamic linker.
    const ElfKind mine = OwnElfKind();
    const ElfKind theirs = ReadElfKind(path);
    if (theirs.elf && mine.elf && theirs.machine != mine.machine) {
        *error = "wrong architecture: built for " + MachineShortName(theirs.machine);
        return false;
    }
    void *handle;
    {
        watch::CallScope call(Call::kLoad);
        handle = dlopen(path.c_str(), RTLD_NOW);
    }
    if (handle == nullptr) {
        const char *why = dlerror();  // once: a second call returns null
        *error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    dlerror();
    void *entry = dlsym(handle, "get_vplugin_info");
    if (entry == nullptr) {
        watch::CallScope call(Call::kUnload);
        dlclose(handle);
        *error = "not a plug-in: no get_vplugin_info";
        return false;
    }
    out->handle = handle;
    out->entry = reinterpret_cast<get_vplugin_info_fn>(entry);
    return true;
}
