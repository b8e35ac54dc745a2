// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events: which kinds SDL keeps, reading them, and what the keys and the close do.
#ifndef VPGLS_WINDOW_EVENTS_H
#define VPGLS_WINDOW_EVENTS_H

#include <SDL.h>

#include "host_links.h"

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

// Reads every event queued for the window and shows the picture again where it was exposed.
// On the worker, under the frame lock, since play control presents on another thread through
// the same display connection; the window exists and its connection is alive.
WindowEvents ReadWindowEvents(SDL_Surface *screen);

// On the worker, outside the frame lock: the player's answer to a remote call may be a playback
// stop. The remote calls take the player's session number.
void ActOnWindowEvents(const WindowEvents &events, int session);

#endif  // VPGLS_WINDOW_EVENTS_H
