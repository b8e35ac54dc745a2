// SPDX-License-Identifier: GPL-2.0-or-later
// Starting SDL inside a player: its video without taking the player's signals, software
// presents on sdl12-compat, and a thread end primed before the worker's.
#ifndef VPGLS_SDL_START_H
#define VPGLS_SDL_START_H

// SDL_Init's result for the video subsystem.
int StartVideo();

// Before the first worker starts: a thread of ours has ended the way SDL ends its threads.
void PrimeThreadEnd();

#endif  // VPGLS_SDL_START_H
