// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a surface into a picture, at every depth the window may have.
#include "picture.h"

#include "pixels.h"

// Copies a surface under one lock, keeping each raw pixel value beside the colour its format gives
// it at that moment, so later drawing or palette changes leave the picture as it was.
Picture ReadSurface(SDL_Surface *surface)
{
    Picture picture;
    picture.w = surface->w;
    picture.h = surface->h;
    picture.bytes_per_pixel = surface->format->BytesPerPixel;
    picture.pixels.resize(static_cast<size_t>(surface->w * surface->h));
    picture.rgb.resize(picture.pixels.size());
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            const Uint32 v = PixelValue(surface, x, y);
            // Rows are packed without the surface's pitch padding, as Picture::at expects: at
            // width 640, (5, 2) is 2 * 640 + 5 = 1285.
            const size_t i = static_cast<size_t>(y * surface->w + x);
            picture.pixels[i] = v;
            SDL_Color &c = picture.rgb[i];
            SDL_GetRGB(v, surface->format, &c.r, &c.g, &c.b);
            c.unused = 0;
        }
    }
    SDL_UnlockSurface(surface);
    return picture;
}
