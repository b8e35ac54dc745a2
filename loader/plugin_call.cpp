// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the calls into a plug-in.
#include "plugin_call.h"

namespace {

// Turns a PluginCall into its reporting name by indexing a table whose order must match the enum:
// kCleanup is 4 and gives "cleanup".
constexpr const char *kCallNames[] = {
    "no call",   "dlopen",         "get_vplugin_info", "init",       "cleanup",     "about",
    "configure", "playback_start", "playback_stop",    "render_pcm", "render_freq", "dlclose",
};

}  // namespace

const char *PluginCallName(PluginCall call)
{
    const int i = static_cast<int>(call);
    // A value outside the table is not used as an index.
    return i >= 0 && i < static_cast<int>(sizeof kCallNames / sizeof kCallNames[0]) ? kCallNames[i]
                                                                                    : "a call";
}
