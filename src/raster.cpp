// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel and line plotting: integer fixed-point steps, each line's bounds settled once.
#include "raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// What plotting reads of a surface, read once per call: the stores through the pixel pointer
// may alias anything, so a loop reading the surface itself would load these for every pixel.
struct Target {
    Uint8 *pixels;
    Sint64 w;  // a negative width or height holds no position: taken as 0
    Sint64 h;
    std::ptrdiff_t pitch;
};

Target TargetOf(const SDL_Surface *surface)
{
    return Target{static_cast<Uint8 *>(surface->pixels), surface->w > 0 ? surface->w : 0,
                  surface->h > 0 ? surface->h : 0, static_cast<std::ptrdiff_t>(surface->pitch)};
}

// One pixel's low bytes at p, least significant first on a little-endian host.
template <int Bpp>
inline void Store(Uint8 *p, Uint32 pixel)
{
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

// n pixels side by side from p. 24 bytes hold a whole number of pixels at every depth, so
// the run is stored as three 8-byte words at a time.
template <int Bpp>
void StoreRun(Uint8 *p, Sint64 n, Uint32 pixel)
{
    if constexpr (Bpp == 1) {
        std::memset(p, static_cast<int>(static_cast<Uint8>(pixel)), static_cast<std::size_t>(n));
    } else {
        constexpr Sint64 kChunk = 24 / Bpp;
        Uint8 pattern[24];
        for (int i = 0; i < kChunk; ++i)
            Store<Bpp>(pattern + i * Bpp, pixel);
        Uint64 word[3];
        std::memcpy(word, pattern, sizeof word);
        for (; n >= kChunk; n -= kChunk, p += 24)
            std::memcpy(p, word, sizeof word);
        for (; n > 0; --n, p += Bpp)
            Store<Bpp>(p, pixel);
    }
}

// Rows of n pixels each, pitch bytes apart from p on. A pixel whose bytes are all the same, as
// black is at every depth, is one memset of whole rows, padding between them included when the
// rows span the pitch.
template <int Bpp>
void StoreRows(Uint8 *p, std::ptrdiff_t pitch, Sint64 n, Sint64 rows, Uint32 pixel)
{
    Uint8 bytes[Bpp];
    Store<Bpp>(bytes, pixel);
    bool uniform = true;
    for (int i = 1; i < Bpp; ++i)
        uniform = uniform && bytes[i] == bytes[0];
    const std::size_t row_bytes = static_cast<std::size_t>(n * Bpp);
    if (uniform && static_cast<std::ptrdiff_t>(row_bytes) == pitch) {
        std::memset(p, bytes[0], row_bytes * static_cast<std::size_t>(rows));
        return;
    }
    for (; rows > 0; --rows, p += pitch) {
        if (uniform)
            std::memset(p, bytes[0], row_bytes);
        else
            StoreRun<Bpp>(p, n, pixel);
    }
}

// n pixels one above the other from offset at of the pixels, stride bytes apart.
template <int Bpp>
void StoreColumn(Uint8 *pixels, std::ptrdiff_t at, std::ptrdiff_t stride, Sint64 n, Uint32 pixel)
{
    for (; n >= 4; n -= 4, at += 4 * stride) {
        Store<Bpp>(pixels + at, pixel);
        Store<Bpp>(pixels + at + stride, pixel);
        Store<Bpp>(pixels + at + 2 * stride, pixel);
        Store<Bpp>(pixels + at + 3 * stride, pixel);
    }
    for (; n > 0; --n, at += stride)
        Store<Bpp>(pixels + at, pixel);
}

// For 0 <= v < 2^32, v / 1000 is exactly (v * kReciprocal) >> kReciprocalShift, the compiler's
// own reciprocal for an unsigned division by 1000. A position that advances by a fixed step is
// carried as that product, which advances by step * kReciprocal: no pixel divides.
constexpr Uint64 kReciprocal = 0x10624DD3;
constexpr int kReciprocalShift = 38;

// Floor and ceiling of a / b for b > 0.
inline Sint64 FloorDiv(Sint64 a, Sint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline Sint64 CeilDiv(Sint64 a, Sint64 b)
{
    return -FloorDiv(-a, b);
}

// A line as DrawLine plots it, along its major axis, on which every step is one whole pixel
// (the quotient there is +-1000), and its minor axis: pixel i lies at major coordinate
// a + s * i and minor coordinate (p + i * d) / 1000, truncated toward zero.
struct Walk {
    Sint64 a;
    Sint64 s;
    Sint64 p;
    Sint64 d;
    Sint64 major_size;  // the surface's extent along each axis
    Sint64 minor_size;
};

// The pixels i in [lo, hi) whose minor position p + i * d is not negative, all within the
// surface: each position's quotient is the unsigned one, carried as a reciprocal product.
// Sign is the line's direction along its major axis, s: along x, each step is then a constant.
template <int Bpp, bool XMajor, int Sign>
void PlotCarried(const Target &t, const Walk &l, Sint64 lo, Sint64 hi, Uint32 color)
{
    // Locals, not the structures' fields: the byte stores could alias those.
    Uint8 *const pixels = t.pixels;
    const std::ptrdiff_t major_stride = XMajor ? Bpp : t.pitch;
    const std::ptrdiff_t minor_stride = XMajor ? t.pitch : Bpp;
    const std::ptrdiff_t step = Sign * major_stride;
    std::ptrdiff_t at = (l.a + Sign * lo) * major_stride;
    Uint64 position = static_cast<Uint64>(l.p + lo * l.d) * kReciprocal;
    const Uint64 advance = static_cast<Uint64>(l.d) * kReciprocal;  // modulo 2^64 when d < 0
    const auto minor = [&](Uint64 pos) {
        return static_cast<std::ptrdiff_t>(pos >> kReciprocalShift) * minor_stride;
    };
    // Four pixels a turn, each position carried on its own: no pixel waits for the one
    // before it, and the loop's own bookkeeping is shared by four stores.
    const Uint64 advance4 = 4 * advance;
    Uint64 position1 = position + advance;
    Uint64 position2 = position + 2 * advance;
    Uint64 position3 = position + 3 * advance;
    Sint64 n = hi - lo;
    for (; n >= 4; n -= 4, at += 4 * step) {
        Uint8 *p = pixels + at;
        Store<Bpp>(p + minor(position), color);
        Store<Bpp>(p + step + minor(position1), color);
        Store<Bpp>(p + 2 * step + minor(position2), color);
        Store<Bpp>(p + 3 * step + minor(position3), color);
        position += advance4;
        position1 += advance4;
        position2 += advance4;
        position3 += advance4;
    }
    for (; n > 0; --n, at += step, position += advance)
        Store<Bpp>(pixels + at + minor(position), color);
}

template <int Bpp, bool XMajor>
void PlotCarried(const Target &t, const Walk &l, Sint64 lo, Sint64 hi, Uint32 color)
{
    if (l.s > 0)
        PlotCarried<Bpp, XMajor, 1>(t, l, lo, hi, color);
    else
        PlotCarried<Bpp, XMajor, -1>(t, l, lo, hi, color);
}

// The pixels i in [lo, hi) at one minor coordinate: a run along the major axis. All take the
// same value, so they are stored from the lowest address up whichever way the line goes.
template <int Bpp, bool XMajor>
void PlotStraight(const Target &t, const Walk &l, Sint64 minor, Sint64 lo, Sint64 hi, Uint32 color)
{
    if (lo >= hi)
        return;
    const Sint64 first = l.a + l.s * lo;
    const Sint64 last = l.a + l.s * (hi - 1);
    const Sint64 low = first < last ? first : last;
    if constexpr (XMajor)
        StoreRun<Bpp>(t.pixels + minor * t.pitch + low * Bpp, hi - lo, color);
    else
        StoreColumn<Bpp>(t.pixels, low * t.pitch + minor * Bpp, t.pitch, hi - lo, color);
}

// The pixels i in [0, m) that fall inside the surface form one interval, since both
// coordinates move one way only; each plotted pixel is thus tested once, against its line's
// interval, and the loops below need no test of their own.
template <int Bpp, bool XMajor>
void PlotWalk(const Target &t, const Walk &l, Sint64 m, Uint32 color)
{
    if (l.major_size <= 0 || l.minor_size <= 0)
        return;
    // Minor positions from -999 (truncated to 0) to minor_size * 1000 - 1 lie inside.
    const Sint64 lowest = -(kLineScale - 1);
    const Sint64 highest = l.minor_size * kLineScale - 1;
    const Sint64 last_a = l.a + l.s * (m - 1);
    const Sint64 last_p = l.p + l.d * (m - 1);

    // The whole line inside, at positions not below zero: the common case, without division.
    if (l.a >= 0 && l.a < l.major_size && last_a >= 0 && last_a < l.major_size && l.p >= 0 &&
        l.p <= highest && last_p >= 0 && last_p <= highest) {
        if (l.d == 0)
            PlotStraight<Bpp, XMajor>(t, l, l.p / kLineScale, 0, m, color);
        else
            PlotCarried<Bpp, XMajor>(t, l, 0, m, color);
        return;
    }

    // Along the major axis, coordinate a + s * i in [0, major_size).
    Sint64 lo = l.s > 0 ? -l.a : l.a - l.major_size + 1;
    Sint64 hi = l.s > 0 ? l.major_size - l.a : l.a + 1;
    lo = lo > 0 ? lo : 0;
    hi = hi < m ? hi : m;

    if (l.d == 0) {
        if (l.p >= lowest && l.p <= highest)
            PlotStraight<Bpp, XMajor>(t, l, l.p / kLineScale, lo, hi, color);
        return;
    }

    // Along the minor axis, lowest <= p + i * d <= highest; and the pixels whose position lies
    // between -999 and -1, all on minor coordinate 0, are split off from the rest: from
    // `negative_from` on for a falling position, before `negative_to` for a rising one.
    Sint64 minor_lo;
    Sint64 minor_hi;
    Sint64 negative_from = hi;
    Sint64 negative_to = lo;
    if (l.d > 0) {
        minor_lo = CeilDiv(lowest - l.p, l.d);
        minor_hi = FloorDiv(highest - l.p, l.d) + 1;
        negative_to = l.p < 0 ? CeilDiv(-l.p, l.d) : 0;
    } else {
        const Sint64 e = -l.d;
        minor_lo = CeilDiv(l.p - highest, e);
        minor_hi = FloorDiv(l.p - lowest, e) + 1;
        negative_from = l.p >= 0 ? FloorDiv(l.p, e) + 1 : 0;
    }
    lo = lo > minor_lo ? lo : minor_lo;
    hi = hi < minor_hi ? hi : minor_hi;
    if (lo >= hi)
        return;
    if (l.d > 0) {
        const Sint64 split = negative_to < lo ? lo : (negative_to > hi ? hi : negative_to);
        PlotStraight<Bpp, XMajor>(t, l, 0, lo, split, color);
        if (split < hi)
            PlotCarried<Bpp, XMajor>(t, l, split, hi, color);
    } else {
        const Sint64 split = negative_from < lo ? lo : (negative_from > hi ? hi : negative_from);
        if (lo < split)
            PlotCarried<Bpp, XMajor>(t, l, lo, split, color);
        PlotStraight<Bpp, XMajor>(t, l, 0, split, hi, color);
    }
}

template <int Bpp>
void PlotLine(const Target &t, Sint32 x, Sint32 y, Sint32 dx, Sint32 dy, Sint32 m, Uint32 color)
{
    const Sint64 x1 = static_cast<Sint64>(x) * kLineScale;
    const Sint64 y1 = static_cast<Sint64>(y) * kLineScale;
    if (dx == kLineScale || dx == -kLineScale)
        PlotWalk<Bpp, true>(t, Walk{x, dx / kLineScale, y1, dy, t.w, t.h}, m, color);
    else
        PlotWalk<Bpp, false>(t, Walk{y, dy / kLineScale, x1, dx, t.h, t.w}, m, color);
}

}  // namespace

void FillRect(SDL_Surface *dst, const SDL_Rect &rect, Uint32 pixel)
{
    SDL_Rect cut = rect;
    if (dst->pixels == nullptr || (dst->flags & SDL_HWSURFACE) != 0) {
        SDL_FillRect(dst, &cut, pixel);
        return;
    }
    const SDL_Rect &clip = dst->clip_rect;
    const Sint64 x0 = std::max<Sint64>(cut.x, clip.x);
    const Sint64 y0 = std::max<Sint64>(cut.y, clip.y);
    const Sint64 x1 = std::min<Sint64>(Sint64{cut.x} + cut.w, Sint64{clip.x} + clip.w);
    const Sint64 y1 = std::min<Sint64>(Sint64{cut.y} + cut.h, Sint64{clip.y} + clip.h);
    if (x1 <= x0 || y1 <= y0)
        return;
    const std::ptrdiff_t pitch = dst->pitch;
    const int bpp = dst->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(dst->pixels) + y0 * pitch + x0 * bpp;
    switch (bpp) {
    case 1: StoreRows<1>(p, pitch, x1 - x0, y1 - y0, pixel); break;
    case 2: StoreRows<2>(p, pitch, x1 - x0, y1 - y0, pixel); break;
    case 3: StoreRows<3>(p, pitch, x1 - x0, y1 - y0, pixel); break;
    case 4: StoreRows<4>(p, pitch, x1 - x0, y1 - y0, pixel); break;
    default: break;  // SDL fills nothing at such a depth either
    }
}

void DrawLine(SDL_Surface *dst, Sint32 x, Sint32 y, Sint32 w, Sint32 h, Uint32 color)
{
    if (w == 0 && h == 0)
        return;

    const Sint32 m = std::abs(w) > std::abs(h) ? std::abs(w) : std::abs(h);
    // C++ division truncates toward zero, which the positions rely on. On the axis whose
    // extent is m the quotient is exactly +-1000 and is taken without dividing.
    const Sint32 dx = std::abs(w) == m ? (w < 0 ? -kLineScale : kLineScale) : (w * kLineScale) / m;
    const Sint32 dy = std::abs(h) == m ? (h < 0 ? -kLineScale : kLineScale) : (h * kLineScale) / m;

    // The depth is the surface's for the whole line: one loop per depth, no switch per pixel.
    const Target t = TargetOf(dst);
    switch (dst->format->BytesPerPixel) {
    case 1: PlotLine<1>(t, x, y, dx, dy, m, color); break;
    case 2: PlotLine<2>(t, x, y, dx, dy, m, color); break;
    case 3: PlotLine<3>(t, x, y, dx, dy, m, color); break;
    case 4: PlotLine<4>(t, x, y, dx, dy, m, color); break;
    default: break;  // no depth to store at: every pixel would be skipped
    }
}
