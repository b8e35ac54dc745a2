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

// Stores the low bytes of pixel in every pixel of rect, cut at the surface's clip rectangle as
// SDL_FillRect cuts it, straight into the locked surface's pixels: SDL's own fill stores four
// bytes at a time. A surface whose pixels are not in memory is filled by SDL_FillRect.
void FillRect(SDL_Surface *dst, const SDL_Rect &rect, Uint32 pixel);

#endif  // VPGLS_RASTER_H
