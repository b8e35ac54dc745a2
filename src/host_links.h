// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in finds of its host process at run time, without linking any of it: the GLib
// main loop and GDK lock of a GTK player, the player's remote control and message box.
#ifndef VPGLS_HOST_LINKS_H
#define VPGLS_HOST_LINKS_H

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
// player's GtkWidget back), null in a host without it; and GTK's means of telling when that box
// is destroyed (GLib's g_signal_connect_data and g_signal_handler_disconnect, GTK's
// gtk_widget_destroyed, which clears the pointer it is given), null where they are not.
using ShowMessageFn = void *(*)(char *title, char *text, char *button_text, int modal,
                                void (*button_action)(), void *action_data);
struct MessageBoxLinks {
    ShowMessageFn show = nullptr;
    unsigned long (*connect)(void *instance, const char *signal, void (*handler)(), void *data,
                             void (*destroy_data)(void *, void *), int flags) = nullptr;
    void (*disconnect)(void *instance, unsigned long handler) = nullptr;
    void (*destroyed)() = nullptr;  // a handler taking the widget and the pointer to clear

    bool watches_destroy() const
    {
        return connect != nullptr && disconnect != nullptr && destroyed != nullptr;
    }
};
MessageBoxLinks FindMessageBox();

#endif  // VPGLS_HOST_LINKS_H
