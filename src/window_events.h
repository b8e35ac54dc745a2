// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events: which kinds SDL keeps, reading them, and what the keys and the close do.
#ifndef VPGLS_WINDOW_EVENTS_H
#define VPGLS_WINDOW_EVENTS_H

#include <SDL.h>

#include "host_links.h"
#include "window_x11.h"

// Remote calls of the keys read in one reading of the window's events, at most.
constexpr int kMaxRemoteCalls = 8;

struct WindowEvents {
    bool close = false;
    int remote_calls[kMaxRemoteCalls] = {};  // Remote values, in the order pressed
    int n_remote = 0;
};

// Start-up, once the window is open: every kind of event that the plug-in does not use is
// dropped by SDL as it reads them, so that nothing piles up in the display library or the X
// server.
void IgnoreUnwantedEvents();

// What tells the worker whether the window may have events waiting; one per worker, its own.
// A reading costs some microseconds even when nothing waits, so the worker reads only then.
struct EventWatch {
    bool found = false;            // looked up, at the worker's first reading
    _XDisplay *display = nullptr;  // the connection that reads the window's events
    int fd = -1;                   // its descriptor
    bool read_once = false;        // the first pass reads whatever start-up left
    bool timed_out = false;        // the worker's idle wait ran out its safety time-out
    // Set by the worker for its next look only: its last wait watched the connection and found
    // nothing to read; or a frame was just presented.
    bool polled_quiet = false;
    bool after_frame = false;
    // Set by a look after a frame, which leaves the connection to a wait: the worker waits, if
    // only to look, before it draws again.
    bool unasked = false;
};

// Some of the window's events may be waiting: the first pass, the idle wait's time-out ran out
// (a player thread's call into SDL may have read events into a queue that no wake sees), SDL's
// queue holds one, Xlib's queue holds one (its calls queue there what they read, the present's
// XSync too), or the connection has something to read, its end included; without an X
// connection, always. The connection itself is asked only where no wait has just watched it
// and, after a frame, the worker waits before it draws again. On the worker, under the frame
// lock; the window exists and its connection is alive (a loss met while looking is hooked as in
// any other call).
bool WindowEventsMayWait(EventWatch *watch);

// Reads every event queued for the window and shows the picture again where it was exposed.
// On the worker, under the frame lock, since play control presents on another thread through
// the same display connection; the window exists and its connection is alive.
WindowEvents ReadWindowEvents(SDL_Surface *screen, EventWatch *watch);

// On the worker, outside the frame lock: the player's answer to a remote call may be a playback
// stop. The remote calls take the player's session number.
void ActOnWindowEvents(const WindowEvents &events, int session);

#endif  // VPGLS_WINDOW_EVENTS_H
