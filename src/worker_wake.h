// SPDX-License-Identifier: GPL-2.0-or-later
// The worker's wake-up: what it sleeps on between passes, and how the other threads wake it.
#ifndef VPGLS_WORKER_WAKE_H
#define VPGLS_WORKER_WAKE_H

// Start-up, before the worker starts: the wake-up descriptor is made at the first start-up and
// kept until the unloading; x_fd is the window's X connection, which the worker also waits on
// (-1 on a driver without one).
void OpenWake(int x_fd);
// The window's X connection is lost: the worker no longer waits on it. From any thread.
void StopWatchingConnection();
// The unloading, once no thread can write to it any more.
void CloseWake();

// Play control and shut-down, at every change of the play-state word.
void WakeWorker();
// A hand-off, after raising the fresh-block flag: wakes the worker only while it sleeps
// waiting for a block; the other hand-offs cost one load each.
void WakeAfterHandOff();

// The worker: sleeps until a wake, an event on the window's connection or the time-out; without
// a wake-up descriptor it looks again after a short pause. ready, when given, means the worker
// waits for a block, and it tells (after the worker has said that it sleeps) whether there is
// something to do already, so that a hand-off between the worker's test and its sleep is never
// missed. seen, when given, says how the sleep ended.
struct WakeSeen {
    bool timed_out = false;         // it lasted its whole time-out: nothing woke it
    bool connection_quiet = false;  // it watched the window's connection, with nothing to read
};
void WaitForWake(int timeout_ms, bool (*ready)(), WakeSeen *seen = nullptr);

#endif  // VPGLS_WORKER_WAKE_H
