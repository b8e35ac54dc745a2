// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a surface into a picture, at every depth the window may have.
#include "picture.h"

#include <cstring>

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
        const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            const Uint8 *p = row + x * picture.bytes_per_pixel;
            Uint32 v = 0;
            switch (picture.bytes_per_pixel) {
            case 1: v = *p; break;
            case 2: {
                Uint16 s;
                std::memcpy(&s, p, 2);
                v = s;
                break;
            }
            case 3: v = static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16); break;
            case 4: std::memcpy(&v, p, 4); break;
            }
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
