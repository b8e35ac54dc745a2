// Pixel and line plotting: integer fixed-point steps, clipped pixel by pixel.
#include "raster.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// What plotting reads of a surface, read once per call: the stores through the pixel pointer
// may alias anything, so a loop reading the surface itself would load these for every pixel.
struct Target {
    Uint8 *pixels;
    Uint32 w;  // a negative width or height holds no position: taken as 0
    Uint32 h;
    std::ptrdiff_t pitch;
};

Target TargetOf(const SDL_Surface *surface)
{
    return Target{static_cast<Uint8 *>(surface->pixels),
                  static_cast<Uint32>(surface->w > 0 ? surface->w : 0),
                  static_cast<Uint32>(surface->h > 0 ? surface->h : 0),
                  static_cast<std::ptrdiff_t>(surface->pitch)};
}

// PutPixel at one depth, given row = y * pitch as well. With w and h not negative, the four
// tests x >= w, x < 0, y >= h and y < 0 are the two unsigned comparisons below.
template <int Bpp>
inline void PutPixelAt(const Target &t, Sint32 x, Sint32 y, std::ptrdiff_t row, Uint32 pixel)
{
    if (static_cast<Uint32>(x) >= t.w || static_cast<Uint32>(y) >= t.h)
        return;
    Uint8 *p = t.pixels + row + static_cast<std::size_t>(static_cast<Uint32>(x)) * Bpp;
    if constexpr (Bpp == 1) {
        *p = static_cast<Uint8>(pixel);
    } else if constexpr (Bpp == 2) {
        const Uint16 v = static_cast<Uint16>(pixel);
        std::memcpy(p, &v, sizeof v);  // rows need not be 2-byte aligned
    } else if constexpr (Bpp == 3) {
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        p[0] = static_cast<Uint8>(pixel >> 16);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel);
#else
        p[0] = static_cast<Uint8>(pixel);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel >> 16);
#endif
    } else {
        std::memcpy(p, &pixel, sizeof pixel);
    }
}

// How a line's minor-axis position (thousandths) moves, which decides how its whole
// coordinate, the position / 1000 truncated toward zero, is best taken.
enum class Minor {
    kFixed,        // a step of 0: one coordinate for every pixel, divided once
    kNotNegative,  // never below 0: the quotient equals the unsigned one, taken by reciprocal
    kAny,          // may be negative: the signed quotient, which C++ truncates toward zero
};

// For 0 <= v < 2^32, v / 1000 is exactly (v * kReciprocal) >> kReciprocalShift, the compiler's
// own reciprocal for an unsigned division by 1000. A position that advances by a fixed step is
// carried as that product, which advances by step * kReciprocal: no pixel multiplies or divides.
constexpr Sint64 kReciprocal = 0x10624DD3;
constexpr int kReciprocalShift = 38;

// The minor-axis position as carried along the line, from the start coordinate, and its step.
template <Minor How>
inline Sint64 MinorPosition(Sint32 start)
{
    const Sint64 position = static_cast<Sint64>(start) * kLineScale;
    return How == Minor::kNotNegative ? position * kReciprocal : position;
}

template <Minor How>
inline Sint64 MinorStep(Sint32 step)
{
    return How == Minor::kNotNegative ? step * kReciprocal : step;
}

// The whole coordinate of a carried position.
template <Minor How>
inline Sint32 MinorWhole(Sint64 position)
{
    if constexpr (How == Minor::kNotNegative)
        return static_cast<Sint32>(static_cast<Uint64>(position) >> kReciprocalShift);
    else
        return static_cast<Sint32>(position / kLineScale);
}

// The m pixels of a line, one PutPixelAt each. Along the major axis the step is exactly one
// pixel (dx or dy is +-1000), so there position / 1000 is the start coordinate plus or minus
// i and needs no division. A y-major line steps its row offset along with y.
template <int Bpp, bool XMajor, Minor How>
void PlotLine(const Target &t, Sint32 x, Sint32 y, Sint32 dx, Sint32 dy, Sint32 m, Uint32 color)
{
    if constexpr (XMajor) {
        const Sint32 sx = dx / kLineScale;
        const Sint32 x_end = x + m * sx;
        const Sint64 step = MinorStep<How>(dy);
        Sint64 y1 = MinorPosition<How>(y);
        for (; x != x_end; x += sx, y1 += step) {
            const Sint32 py = MinorWhole<How>(y1);
            PutPixelAt<Bpp>(t, x, py, py * t.pitch, color);
        }
    } else {
        const Sint32 sy = dy / kLineScale;
        const Sint32 y_end = y + m * sy;
        const std::ptrdiff_t row_step = sy * t.pitch;
        std::ptrdiff_t row = y * t.pitch;
        const Sint64 step = MinorStep<How>(dx);
        Sint64 x1 = MinorPosition<How>(x);
        for (; y != y_end; y += sy, row += row_step, x1 += step)
            PutPixelAt<Bpp>(t, MinorWhole<How>(x1), y, row, color);
    }
}

template <int Bpp, bool XMajor>
void PlotLine(const Target &t, Sint32 x, Sint32 y, Sint32 dx, Sint32 dy, Sint32 m, Uint32 color)
{
    // The minor-axis position moves one way only, so its first and last values bound it.
    const Sint32 step = XMajor ? dy : dx;
    const Sint64 first = static_cast<Sint64>(XMajor ? y : x) * kLineScale;
    const Sint64 last = first + static_cast<Sint64>(m - 1) * step;
    if (step == 0)
        PlotLine<Bpp, XMajor, Minor::kFixed>(t, x, y, dx, dy, m, color);
    else if (first >= 0 && last >= 0)
        PlotLine<Bpp, XMajor, Minor::kNotNegative>(t, x, y, dx, dy, m, color);
    else
        PlotLine<Bpp, XMajor, Minor::kAny>(t, x, y, dx, dy, m, color);
}

template <int Bpp>
void PlotLine(const Target &t, Sint32 x, Sint32 y, Sint32 dx, Sint32 dy, Sint32 m, Uint32 color)
{
    if (dx == kLineScale || dx == -kLineScale)
        PlotLine<Bpp, true>(t, x, y, dx, dy, m, color);
    else
        PlotLine<Bpp, false>(t, x, y, dx, dy, m, color);
}

}  // namespace

void PutPixel(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 pixel)
{
    // The full surface bounds, not the clip rectangle.
    const Target t = TargetOf(surface);
    const std::ptrdiff_t row = y * t.pitch;
    switch (surface->format->BytesPerPixel) {
    case 1:
        PutPixelAt<1>(t, x, y, row, pixel);
        break;
    case 2:
        PutPixelAt<2>(t, x, y, row, pixel);
        break;
    case 3:
        PutPixelAt<3>(t, x, y, row, pixel);
        break;
    case 4:
        PutPixelAt<4>(t, x, y, row, pixel);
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
    // C++ division truncates toward zero, which the positions below rely on. On the axis whose
    // extent is m the quotient is exactly +-1000 and is taken without dividing.
    const Sint32 dx = std::abs(w) == m ? (w < 0 ? -kLineScale : kLineScale) : (w * kLineScale) / m;
    const Sint32 dy = std::abs(h) == m ? (h < 0 ? -kLineScale : kLineScale) : (h * kLineScale) / m;

    // The depth is the surface's for the whole line: one loop per depth, no switch per pixel.
    const Target t = TargetOf(dst);
    switch (dst->format->BytesPerPixel) {
    case 1:
        PlotLine<1>(t, x, y, dx, dy, m, color);
        break;
    case 2:
        PlotLine<2>(t, x, y, dx, dy, m, color);
        break;
    case 3:
        PlotLine<3>(t, x, y, dx, dy, m, color);
        break;
    case 4:
        PlotLine<4>(t, x, y, dx, dy, m, color);
        break;
    default:
        break;  // no depth to store at: every pixel would be skipped
    }
}
