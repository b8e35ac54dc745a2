// SPDX-License-Identifier: GPL-2.0-or-later
// Line plotting into a locked SDL surface of 1 to 4 bytes per pixel.
#ifndef VPGLS_RASTER_H
#define VPGLS_RASTER_H

#include <SDL.h>

// Fixed-point scale of line positions: thousandths of a pixel.
constexpr Sint32 kLineScale = 1000;

// Plots max(|w|, |h|) pixels from (x, y) towards (x + w, y + h), the end point excluded, each
// as the low bytes of color; pixels outside the surface are skipped.
void DrawLine(SDL_Surface *dst, Sint32 x, Sint32 y, Sint32 w, Sint32 h, Uint32 color);

#endif  // VPGLS_RASTER_H
