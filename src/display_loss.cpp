// SPDX-License-Identifier: GPL-2.0-or-later
// The X display-loss hooks. Xlib's handler chains and SDL's connections are set by start-up and
// shut-down on a player thread. The loss is raised by whichever thread Xlib calls a hook on: for
// SDL's connections the worker or play control and shut-down under the frame lock, or start-up
// before the worker exists; for another connection any of the player's threads, which stores the
// loss before it takes the frame lock. Read by all.
#include "display_loss.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "disable_request.h"
#include "error_report.h"
#include "find_symbol.h"
#include "frame_lock.h"
#include "host_links.h"
#include "worker_wake.h"

namespace {

// How long the worker, its X connection lost in a player with a main loop, leaves the player's
// own connection to the same server to break and end the process before it passes the loss on.
constexpr int kDisplayLostGraceMs = 2000;

constexpr char kMsgDisplayLost[] = "Lost the window's connection to the X server.\n";

enum class Loss {
    kNone,
    kOwn,     // only SDL's connection: the plug-in turns itself off and the process lives on
    kEnding,  // the process ends
};
std::atomic<Loss> loss{Loss::kNone};

// Xlib's, found once SDL's video has loaded it (SDL may have loaded it privately, where
// RTLD_DEFAULT does not reach it). set_io_exit_handler is null before libX11 1.7.
struct Xlib {
    XIOErrorHandler (*set_io_handler)(XIOErrorHandler) = nullptr;
    XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
    void (*set_io_exit_handler)(Display *, XIOErrorExitHandler, void *) = nullptr;
    int (*sync)(Display *, Bool) = nullptr;
    int (*put_back_event)(Display *, XEvent *) = nullptr;
    void (*unlock_display)(Display *) = nullptr;
};
Xlib xlib;
XIOErrorHandler fn_next_io_handler;  // the handlers before ours; ours is set while its is
XErrorHandler fn_next_error_handler;

// SDL's connections, whose loss alone is survived, from start-up until shut-down; none without
// an exit handler in Xlib. The window is SDL's, on the first of them.
std::atomic<Display *> own_display{nullptr};
std::atomic<Display *> own_gfx_display{nullptr};
unsigned long own_window;

Xlib FindXlib()
{
    Xlib x;
    if (void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
        FindSymbol(x11, "XSetIOErrorHandler", &x.set_io_handler);
        FindSymbol(x11, "XSetErrorHandler", &x.set_error_handler);
        FindSymbol(x11, "XSetIOErrorExitHandler", &x.set_io_exit_handler);
        FindSymbol(x11, "XSync", &x.sync);
        FindSymbol(x11, "XPutBackEvent", &x.put_back_event);
        FindSymbol(x11, "XUnlockDisplay", &x.unlock_display);
        dlclose(x11);  // only drops the reference RTLD_NOLOAD took
    }
    return x;
}

bool is_own(Display *display)
{
    return display != nullptr &&
           (display == own_display.load() || display == own_gfx_display.load());
}

// Called by Xlib's exit handler slot after the I/O error handlers: it returns, and so does the
// Xlib call that met the loss; later calls on that connection return at once. Xlib has taken the
// connection's user lock for this thread, as XLockDisplay does, and keeps it when this returns
// (libX11 1.8.4): let go of it, or no other thread could use the connection again, not even to
// close it. Where Xlib lets go itself, this unlock finds the lock free and does nothing.
void live_on(Display *display, void *)
{
    if (xlib.unlock_display != nullptr)
        xlib.unlock_display(display);
}

// SDL's own connection is gone and nothing else: one error line, no more SDL video, no more
// waits on the dead descriptor, and the plug-in turns itself off as after a close.
void lose_own_connection()
{
    Loss expected = Loss::kNone;
    if (!loss.compare_exchange_strong(expected, Loss::kOwn))
        return;
    StopWatchingConnection();
    print_err(kMsgDisplayLost);
    RequestClose();
}

// Xlib calls this when a connection to the X server breaks, on the thread that found it. For
// SDL's own connection it returns, and Xlib goes on to the exit handler, which lets the process
// live. Otherwise Xlib ends the process once it returns; SDL's own handler, next in the chain on
// classic SDL 1.2, clears SDL's display and the window's pixels before it passes on to the
// player's, which exits. So first every thread is kept away from SDL's video: a player thread
// waits for the frame in progress and keeps the frame lock, and the worker lets go of the lock
// and, in a player with a main loop, leaves the ending of the process to the player's own
// connection for a while.
int on_display_lost(Display *display)
{
    if (is_own(display)) {
        lose_own_connection();
        return 0;
    }
    loss.store(Loss::kEnding);
    if (OnWorkerThread()) {
        if (HoldsFrameLock())
            frame_lock.unlock();  // never to be taken again by this thread
        if (Links().has_main_loop())
            std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayLostGraceMs));
    } else if (!HoldsFrameLock()) {
        frame_lock.lock();  // kept until the process ends
    }
    return fn_next_io_handler != nullptr ? fn_next_io_handler(display) : 0;
}

// Protocol errors on SDL's own connections once the first of them is gone: classic SDL 1.2
// presents through its second connection, which lives on, and finds the window that died with
// the first one gone. Before the loss is known, such an error is the first sign of it: a sync on
// the first connection tells (and, when it is dead, raises the loss). Every other error goes on
// as before.
int on_x_error(Display *display, XErrorEvent *error)
{
    if (is_own(display)) {
        Display *first = own_display.load();
        if (loss.load() == Loss::kNone && first != nullptr && display != first &&
            xlib.sync != nullptr)
            xlib.sync(first, False);
        if (loss.load() == Loss::kOwn)
            return 0;  // the error's window is gone with the connection
    }
    return fn_next_error_handler != nullptr ? fn_next_error_handler(display, error) : 0;
}

// SDL 2 hides the window before it destroys it, and waits for the UnmapNotify; a dead
// connection never brings it, so it is put in the connection's queue.
void queue_window_unmap()
{
    Display *display = own_display.load();
    if (display == nullptr || xlib.put_back_event == nullptr || own_window == 0)
        return;
    XEvent event{};
    event.xunmap.type = UnmapNotify;
    event.xunmap.display = display;
    event.xunmap.event = own_window;
    event.xunmap.window = own_window;
    xlib.put_back_event(display, &event);
}

}  // namespace

void HookDisplayLoss()
{
    xlib = FindXlib();
    if (xlib.set_io_handler != nullptr)
        fn_next_io_handler = xlib.set_io_handler(on_display_lost);
    if (xlib.set_error_handler != nullptr)
        fn_next_error_handler = xlib.set_error_handler(on_x_error);
}

void SurviveOwnLoss(const WindowX11 &x)
{
    if (xlib.set_io_exit_handler == nullptr || fn_next_io_handler == nullptr ||
        x.display == nullptr)
        return;
    Display *display = x.display;
    Display *gfx_display = x.gfx_display;
    xlib.set_io_exit_handler(display, live_on, nullptr);
    if (gfx_display != display)
        xlib.set_io_exit_handler(gfx_display, live_on, nullptr);
    own_window = x.window;
    own_gfx_display.store(gfx_display);
    own_display.store(display);
}

void UnhookDisplayLoss()
{
    if (loss.load() == Loss::kOwn)
        queue_window_unmap();
    own_display.store(nullptr);
    own_gfx_display.store(nullptr);
    if (fn_next_io_handler != nullptr) {
        const XIOErrorHandler current = xlib.set_io_handler(fn_next_io_handler);
        if (current != on_display_lost)
            xlib.set_io_handler(current);
        fn_next_io_handler = nullptr;
    }
    if (fn_next_error_handler != nullptr) {
        const XErrorHandler current = xlib.set_error_handler(fn_next_error_handler);
        if (current != on_x_error)
            xlib.set_error_handler(current);
        fn_next_error_handler = nullptr;
    }
}

void ForgetDisplayLoss()
{
    loss.store(Loss::kNone);
}

bool DisplayLost()
{
    return loss.load() != Loss::kNone;
}

bool ProcessEnding()
{
    return loss.load() == Loss::kEnding;
}
