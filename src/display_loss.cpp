// SPDX-License-Identifier: GPL-2.0-or-later
// The X display-loss hook. Xlib's handler chain is set by start-up and shut-down on a player
// thread; the loss flag is raised by whichever thread Xlib calls the hook on and read by all.
#include "display_loss.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "frame_lock.h"
#include "host_links.h"

namespace {

// How long the worker, its X connection lost in a player with a main loop, leaves the player's
// own connection to the same server to break and end the process before it passes the loss on.
constexpr int kDisplayLostGraceMs = 2000;

std::atomic<bool> b_display_lost{false};
SetIOErrorHandlerFn fn_set_io_handler;  // Xlib's, found once SDL's video has loaded it
XIOErrorHandlerFn fn_next_io_handler;   // the handler before ours; ours is set while this is

// Xlib calls this when a connection to the X server breaks, on the thread that found it, and
// ends the process once it returns; SDL's own handler, next in the chain, clears SDL's display
// and the window's pixels before it passes on to the player's, which exits. So first every
// thread is kept away from SDL's video: a player thread waits for the frame in progress and
// keeps the frame lock, and the worker lets go of the lock and, in a player with a main loop,
// leaves the ending of the process to the player's own connection for a while.
int on_display_lost(_XDisplay *display)
{
    b_display_lost.store(true);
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

}  // namespace

void HookDisplayLoss()
{
    fn_set_io_handler = FindSetIOErrorHandler();
    if (fn_set_io_handler != nullptr)
        fn_next_io_handler = fn_set_io_handler(on_display_lost);
}

void UnhookDisplayLoss()
{
    if (fn_set_io_handler == nullptr || fn_next_io_handler == nullptr)
        return;
    const XIOErrorHandlerFn current = fn_set_io_handler(fn_next_io_handler);
    if (current != on_display_lost)
        fn_set_io_handler(current);
    fn_next_io_handler = nullptr;
}

void ForgetDisplayLoss()
{
    b_display_lost.store(false);
}

bool DisplayLost()
{
    return b_display_lost.load();
}
