// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a call came from the plug-in, told by its return address. Its own object, outside the
// kit's interposers, so that hosts interposing on their own link it without getting those.
#include "next.h"

#include <cstring>

// Only calls made by the plug-in itself may fail: SDL calls its own entry points too.
bool FromPlugin(const void *return_address)
{
    Dl_info info;
    if (dladdr(return_address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strstr(info.dli_fname, "libvpgls") != nullptr;
}
