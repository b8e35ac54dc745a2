// SPDX-License-Identifier: GPL-2.0-or-later
// A picture copied out of a surface, pixel values and colours, for comparing what a window
// shows with what it should show. No interposition: any program may link it.
#ifndef VPGLS_HOSTKIT_PICTURE_H
#define VPGLS_HOSTKIT_PICTURE_H

#include <SDL.h>

#include <vector>

// A copy of the window as it was presented.
struct Picture {
    int w = 0;
    int h = 0;
    int bytes_per_pixel = 0;
    std::vector<Uint32> pixels;  // pixel values, row by row
    std::vector<SDL_Color> rgb;  // the same pixels as colours
    Uint32 at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
    SDL_Color color(int x, int y) const { return rgb[static_cast<size_t>(y * w + x)]; }
};

// Reads every pixel of a surface (the caller makes sure nobody draws meanwhile).
Picture ReadSurface(SDL_Surface *surface);

#endif  // VPGLS_HOSTKIT_PICTURE_H
