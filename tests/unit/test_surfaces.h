// SPDX-License-Identifier: GPL-2.0-or-later
// Offscreen surfaces for the unit tests: one per depth, owned, readable pixel by pixel.
// Nothing here needs SDL_Init; SDL_CreateRGBSurface works on its own.
#ifndef VPGLS_TEST_SURFACES_H
#define VPGLS_TEST_SURFACES_H

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pixels.h"

namespace vpgls_test {

struct SurfaceDeleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Channel masks for each depth the plug-in meets: 8 (paletted), 16 (565), 24 and 32 (RGB).
struct Masks {
    Uint32 r, g, b;
};
inline Masks MasksForBits(int bits)
{
    switch (bits) {
    case 16: return {0xF800, 0x07E0, 0x001F};
    case 24:
    case 32: return {0xFF0000, 0x00FF00, 0x0000FF};
    default: return {0, 0, 0};
    }
}

inline SurfacePtr MakeSurface(int bits, int w, int h)
{
    const Masks m = MasksForBits(bits);
    return SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bits, m.r, m.g, m.b, 0));
}

// The stored pixel value at (x, y), read as the host kit reads presented pictures.
inline Uint32 ReadPixel(const SDL_Surface *s, int x, int y)
{
    return PixelValue(s, x, y);
}

inline std::string Hex(Uint32 v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06x", v);
    return buf;
}

inline std::string BitsName(int bits)
{
    return std::to_string(bits) + "bit";
}

// A number in a test's name, which may hold letters, digits and '_' only: -5 is "Minus5".
inline std::string NumberName(int n)
{
    return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
}

}  // namespace vpgls_test

#endif  // VPGLS_TEST_SURFACES_H
