// SPDX-License-Identifier: GPL-2.0-or-later
// A name looked up at run time as the type it is known to have, in the host process or in a
// library that SDL loaded: the plug-in links none of them. No state.
#ifndef VPGLS_FIND_SYMBOL_H
#define VPGLS_FIND_SYMBOL_H

#include <dlfcn.h>

// Looks a name up in a library's handle, or RTLD_DEFAULT; null when it is not there.
template <typename Fn>
void FindSymbol(void *scope, const char *name, Fn *fn)
{
    *fn = reinterpret_cast<Fn>(dlsym(scope, name));
}

#endif  // VPGLS_FIND_SYMBOL_H
