// SPDX-License-Identifier: GPL-2.0-or-later
// One pixel's value read from a surface of any depth, for the hosts that copy what the plug-in
// presented.
#ifndef VPGLS_HOSTKIT_PIXELS_H
#define VPGLS_HOSTKIT_PIXELS_H

#include <SDL.h>

// The pixel value at (x, y); the caller has locked the surface where it must be.
Uint32 PixelValue(const SDL_Surface *surface, int x, int y);

#endif  // VPGLS_HOSTKIT_PIXELS_H
