// SPDX-License-Identifier: GPL-2.0-or-later
// Run-time lookups in the host process: the plug-in links none of GLib, GTK, libxmms or Xlib,
// and runs unchanged in a host that has none of them; what the latest start-up found.
#include "host_links.h"

#include <dlfcn.h>

namespace {

HostLinks host_links;

}  // namespace

HostLinks FindHostLinks()
{
    HostLinks links;
    // gtk_main marks a GTK program; only then is GLib's default main loop known to run.
    if (dlsym(RTLD_DEFAULT, "gtk_main") != nullptr) {
        FindSymbol(RTLD_DEFAULT, "g_idle_add", &links.idle_add);
        FindSymbol(RTLD_DEFAULT, "g_source_remove", &links.source_remove);
        FindSymbol(RTLD_DEFAULT, "gdk_threads_enter", &links.gdk_enter);
        FindSymbol(RTLD_DEFAULT, "gdk_threads_leave", &links.gdk_leave);
    }
    constexpr const char *kRemoteNames[] = {
        "xmms_remote_playlist_prev", "xmms_remote_play",          "xmms_remote_pause",
        "xmms_remote_stop",          "xmms_remote_playlist_next",
    };
    static_assert(sizeof kRemoteNames / sizeof kRemoteNames[0] == static_cast<int>(Remote::kCount),
                  "one name per remote call");
    for (int i = 0; i < static_cast<int>(Remote::kCount); ++i)
        FindSymbol(RTLD_DEFAULT, kRemoteNames[i], &links.remote[i]);
    return links;
}

void RefreshHostLinks()
{
    host_links = FindHostLinks();
}

const HostLinks &Links()
{
    return host_links;
}

ShowMessageFn FindShowMessage()
{
    ShowMessageFn show = nullptr;
    FindSymbol(RTLD_DEFAULT, "xmms_show_message", &show);
    return show;
}
