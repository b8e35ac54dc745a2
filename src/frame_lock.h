// SPDX-License-Identifier: GPL-2.0-or-later
// The frame lock, which keeps the worker's frames and event readings, play control's pictures and
// shut-down's releases apart; and which thread is the worker. Taken by the worker and by the
// player's threads; each thread knows only whether it holds the lock itself.
#ifndef VPGLS_FRAME_LOCK_H
#define VPGLS_FRAME_LOCK_H

// Held by the worker for each whole handling of a fresh block (append, trim, frame) and for each
// reading of the window's events, by playback start and stop around their pictures and the
// emptying of the history, and by shut-down while it releases the window, the logo and the
// history and shuts SDL down. So once the worker exists, every call into SDL's video is made
// under it; start-up makes its calls before the worker starts, and the player makes no other
// call meanwhile. That is what lets the X I/O error hook keep them all away from a display that
// SDL has already let go. A player thread that waits for it gets it before the worker's next
// turn, however fast the worker comes back for it.
struct FrameLock {
    void lock();
    void unlock();
};
extern FrameLock frame_lock;

// This thread holds the frame lock.
bool HoldsFrameLock();

// The worker says so once, at its start; no other thread ever is.
void MarkWorkerThread();
bool OnWorkerThread();

#endif  // VPGLS_FRAME_LOCK_H
