// SPDX-License-Identifier: GPL-2.0-or-later
// The frame lock and the thread-local facts about it: the mutex is shared by the worker and the
// player's threads; each thread's flags are its own.
#include "frame_lock.h"

#include <mutex>

namespace {

std::mutex frame_mutex;

// True on the worker thread only; true on a thread while it holds the frame lock.
thread_local bool tl_on_worker = false;
thread_local bool tl_holds_frame_lock = false;

}  // namespace

FrameLock frame_lock;

void FrameLock::lock()
{
    frame_mutex.lock();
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
