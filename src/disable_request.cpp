// SPDX-License-Identifier: GPL-2.0-or-later
// The disable request's route. The pending idle source is shared by any thread that makes a
// request and the player's main thread that answers it, under its own lock; the close flag is
// raised by the worker and lowered by a player thread.
#include "disable_request.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host_links.h"
#include "run.h"
#include "vis_plugin.h"

namespace {

// In a host without a main loop: raised by the worker when the window manager asks to close
// the window or Escape is pressed; the next playback start or hand-off on a player thread
// lowers it and makes the disable request there, for the player's code may only be entered
// from its own thread.
std::atomic<bool> b_close_requested{false};

// In a host with a main loop: the idle source of the disable request on its way to the main
// thread, 0 when there is none, and the run (its start-up's count) that made it. Shut-down
// withdraws it once the worker has been joined, the unloading too; a request of a later run
// replaces one that outlived its own run, should a shut-down have been unable to join the
// worker (it shut down on its own thread, or ran while it was ending).
// A plain pthread mutex: std::mutex would tie the front, which needs the C library alone, to the
// C++ library for the error it cannot meet.
struct RequestLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }
};
RequestLock request_lock;
unsigned u_pending_request;
unsigned i_pending_run;

void call_disable_plugin()
{
    VisPlugin *descriptor = Descriptor();
    void (*disable)(VisPlugin *) = descriptor->disable_plugin;
    if (disable != nullptr)
        disable(descriptor);
}

// The deferred request, on the player's main thread from its main loop: outside every walk of
// its plug-in lists and with the GDK lock, as the player's own timers take it.
int answer_deferred_request(void *startup)
{
    const auto run = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(startup));
    {
        std::lock_guard<RequestLock> lock(request_lock);
        if (u_pending_request == 0 || i_pending_run != run)
            return 0;  // withdrawn by a shut-down, or replaced by a later run's request
        u_pending_request = 0;
    }
    if (run != CurrentRun() || !RunStarted())
        return 0;  // made after its run's shut-down had withdrawn what was pending
    const HostLinks &links = Links();
    if (links.gdk_enter != nullptr)
        links.gdk_enter();
    call_disable_plugin();
    if (links.gdk_leave != nullptr)
        links.gdk_leave();
    return 0;  // an idle callback that runs once
}

}  // namespace

// A GTK player's answer runs GTK code and changes the list of plug-ins it may be walking, so
// there the request goes to its main loop, from whichever thread; elsewhere it is made at once,
// on the calling thread.
void RequestDisable()
{
    const HostLinks &links = Links();
    if (!links.has_main_loop()) {
        call_disable_plugin();
        return;
    }
    // Held across the adding, so that the callback, which takes it first, sees the source.
    std::lock_guard<RequestLock> lock(request_lock);
    const unsigned run = CurrentRun();
    if (u_pending_request != 0 && i_pending_run == run)
        return;  // this run's request is on its way already
    if (u_pending_request != 0)
        links.source_remove(u_pending_request);  // an earlier run's: it must not block this one
    const auto startup = static_cast<std::uintptr_t>(run);
    u_pending_request = links.idle_add(answer_deferred_request, reinterpret_cast<void *>(startup));
    i_pending_run = run;
}

void RequestClose()
{
    if (Links().has_main_loop())
        RequestDisable();
    else
        b_close_requested.store(true);
}

bool AnswerCloseRequest()
{
    if (!b_close_requested.load(std::memory_order_relaxed) || !b_close_requested.exchange(false))
        return false;
    RequestDisable();
    return true;
}

void ForgetCloseRequest()
{
    b_close_requested.store(false);
}

void WithdrawRequest()
{
    std::lock_guard<RequestLock> lock(request_lock);
    if (u_pending_request != 0 && Links().source_remove != nullptr)
        Links().source_remove(u_pending_request);
    u_pending_request = 0;
}
