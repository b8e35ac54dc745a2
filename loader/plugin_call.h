// SPDX-License-Identifier: GPL-2.0-or-later
// Every way into a plug-in, by the name a host reports it under: the stand-in player's line for
// a call that does not return and the stress test's verdict name a call alike.
#ifndef VPGLS_PLUGIN_CALL_H
#define VPGLS_PLUGIN_CALL_H

enum class PluginCall : int {
    kNone,
    kLoad,  // dlopen: the library's constructors
    kGetInfo,
    kInit,
    kCleanup,
    kAbout,
    kConfigure,
    kPlaybackStart,
    kPlaybackStop,
    kRenderPcm,
    kRenderFreq,
    kUnload,  // dlclose: the library's destructors
};

// "init", "render_pcm", "dlopen", ...; "no call" for kNone.
const char *PluginCallName(PluginCall call);

#endif  // VPGLS_PLUGIN_CALL_H
