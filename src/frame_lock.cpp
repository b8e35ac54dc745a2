// SPDX-License-Identifier: GPL-2.0-or-later
// The frame lock and the thread-local facts about it: the mutex and the count of player threads
// waiting for it are shared by the worker and the player's threads; each thread's flags are its
// own.
#include "frame_lock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex frame_mutex;

// Player threads waiting for the frame lock, which the worker lets have it before its next
// turn. Its frames can come back to back (blocks always fresh, each present slower than the
// frame period, as on a slow or remote X server), and a mutex that the worker takes again as
// soon as it lets go would keep play control, shut-down and the display-loss hook waiting for
// as long as blocks come.
std::atomic<int> i_players_waiting{0};
std::mutex turn_mutex;  // only for turn_cv
std::condition_variable turn_cv;

// True on the worker thread only; true on a thread while it holds the frame lock.
thread_local bool tl_on_worker = false;
thread_local bool tl_holds_frame_lock = false;

}  // namespace

FrameLock frame_lock;

void FrameLock::lock()
{
    if (tl_on_worker) {
        if (i_players_waiting.load() != 0) {
            std::unique_lock<std::mutex> turn(turn_mutex);
            turn_cv.wait(turn, [] { return i_players_waiting.load() == 0; });
        }
        frame_mutex.lock();
    } else {
        i_players_waiting.fetch_add(1);
        frame_mutex.lock();
        if (i_players_waiting.fetch_sub(1) == 1) {
            // Taken before the notice, so that a worker between its look and its wait gets it.
            std::lock_guard<std::mutex> turn(turn_mutex);
            turn_cv.notify_all();
        }
    }
    tl_holds_frame_lock = true;
}

void FrameLock::unlock()
{
    tl_holds_frame_lock = false;
    frame_mutex.unlock();
}

bool HoldsFrameLock()
{
    return tl_holds_frame_lock;
}

void MarkWorkerThread()
{
    tl_on_worker = true;
}

bool OnWorkerThread()
{
    return tl_on_worker;
}
