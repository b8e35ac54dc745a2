// SPDX-License-Identifier: GPL-2.0-or-later
// A shared object that loads but is no plug-in: it has no get_vplugin_info.
extern "C" __attribute__((visibility("default"))) int vpgls_something_else(void)
{
    return 1;
}
