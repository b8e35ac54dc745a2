// SPDX-License-Identifier: GPL-2.0-or-later
// A plug-in that needs a symbol nothing provides: the dynamic linker refuses it at load.
#include "vis_plugin.h"

extern "C" void vpgls_nowhere_defined(void);

extern "C" __attribute__((visibility("default"))) VisPlugin *get_vplugin_info(void)
{
    vpgls_nowhere_defined();
    return nullptr;
}
