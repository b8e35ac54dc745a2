// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel values of 1 to 4 bytes, stored in the machine's byte order and read without alignment
// (24-bit rows are packed).
#include "pixels.h"

#include <cstring>

Uint32 PixelValue(const SDL_Surface *surface, int x, int y)
{
    const int bytes = surface->format->BytesPerPixel;
    const Uint8 *p = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    v >>= 8 * (4 - bytes);  // the bytes read are the high ones of v
#endif
    return v;
}
