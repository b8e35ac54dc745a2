// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in finds of its host process at run time, without linking any of it: the GLib
// main loop and GDK lock of a GTK player, the player's remote control and message box.
#ifndef VPGLS_HOST_LINKS_H
#define VPGLS_HOST_LINKS_H

#include <dlfcn.h>

// Looks a name up in a library's handle, or RTLD_DEFAULT, as the type it is known to have; null
// when it is not there.
template <typename Fn>
void FindSymbol(void *scope, const char *name, Fn *fn)
{
    *fn = reinterpret_cast<Fn>(dlsym(scope, name));
}

// The player's remote calls that the window's keys make, in the order of the keys z x c v b.
enum class Remote { kPrevious, kPlay, kPause, kStop, kNext, kCount };

struct HostLinks {
    // GLib and GDK, present when the process is a GTK program, which runs GLib's default main
    // loop on its main thread: a GLib without GTK may be loaded by a host that never runs one.
    unsigned (*idle_add)(int (*fn)(void *), void *data) = nullptr;
    int (*source_remove)(unsigned id) = nullptr;
    void (*gdk_enter)() = nullptr;
    void (*gdk_leave)() = nullptr;
    // The player's remote control, each taking the record's session number; null when absent.
    void (*remote[static_cast<int>(Remote::kCount)])(int session) = {};

    bool has_main_loop() const { return idle_add != nullptr && source_remove != nullptr; }
};

// Looks everything up in the process as it is now.
HostLinks FindHostLinks();

// What the latest start-up found: looked up again by each start-up, on a player thread before
// the worker starts; read by the worker and the player's threads after.
void RefreshHostLinks();
const HostLinks &Links();

// The player's message box (title, text, button text, modal, button action, its data; the
// player's GtkWidget back), or null in a host without it.
using ShowMessageFn = void *(*)(char *title, char *text, char *button_text, int modal,
                                void (*button_action)(), void *action_data);
ShowMessageFn FindShowMessage();

#endif  // VPGLS_HOST_LINKS_H
