// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel and line plotting into a locked SDL surface of 1 to 4 bytes per pixel.
#ifndef VPGLS_RASTER_H
#define VPGLS_RASTER_H

#include <SDL.h>

// Fixed-point scale of line positions: thousandths of a pixel.
constexpr Sint32 kLineScale = 1000;

// Stores the low bytes of pixel at (x, y); positions outside the surface are skipped.
void PutPixel(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 pixel);

// Plots max(|w|, |h|) pixels from (x, y) towards (x + w, y + h), the end point excluded.
void DrawLine(SDL_Surface *dst, Sint32 x, Sint32 y, Sint32 w, Sint32 h, Uint32 color);

#endif  // VPGLS_RASTER_H
