// SPDX-License-Identifier: GPL-2.0-or-later
// Symbol interposition helpers: the next definition of an interposed function, and whether a
// call came from the plug-in (only its calls are faulted, slowed or watched). In the kit's base
// (vpgls_hostkit_base), which hosts with interposers of their own link without the kit's.
#ifndef VPGLS_HOSTKIT_NEXT_H
#define VPGLS_HOSTKIT_NEXT_H

#include <dlfcn.h>

template <typename Fn>
Fn Next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The return address lies in the plug-in's shared object (libvpgls*).
bool FromPlugin(const void *return_address);

#endif  // VPGLS_HOSTKIT_NEXT_H
