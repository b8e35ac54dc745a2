// Pixel and line plotting: integer fixed-point steps, clipped pixel by pixel.
#include "raster.h"

#include <cstdlib>
#include <cstring>

void PutPixel(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 pixel)
{
    // The full surface bounds, not the clip rectangle.
    if (x >= surface->w || x < 0 || y >= surface->h || y < 0)
        return;

    const Sint32 bpp = surface->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(surface->pixels) + x * bpp + y * static_cast<Sint32>(surface->pitch);

    switch (bpp) {
    case 1:
        *p = static_cast<Uint8>(pixel);
        break;
    case 2: {
        const Uint16 v = static_cast<Uint16>(pixel);
        std::memcpy(p, &v, sizeof v);  // rows need not be 2-byte aligned
        break;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        p[0] = static_cast<Uint8>(pixel >> 16);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel);
#else
        p[0] = static_cast<Uint8>(pixel);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel >> 16);
#endif
        break;
    case 4:
        std::memcpy(p, &pixel, sizeof pixel);
        break;
    default:
        break;
    }
}

void DrawLine(SDL_Surface *dst, Sint32 x, Sint32 y, Sint32 w, Sint32 h, Uint32 color)
{
    if (w == 0 && h == 0)
        return;

    const Sint32 m = std::abs(w) > std::abs(h) ? std::abs(w) : std::abs(h);
    // C++ division truncates toward zero, which the positions below rely on.
    const Sint32 dx = (w * kLineScale) / m;
    const Sint32 dy = (h * kLineScale) / m;
    Sint32 x1 = x * kLineScale;
    Sint32 y1 = y * kLineScale;

    for (Sint32 i = 0; i < m; ++i) {
        PutPixel(dst, x1 / kLineScale, y1 / kLineScale, color);
        x1 += dx;
        y1 += dy;
    }
}
