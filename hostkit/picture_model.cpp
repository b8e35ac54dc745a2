// SPDX-License-Identifier: GPL-2.0-or-later
// The reference model of the window's pictures, written from the description of the picture
// (not from the plug-in's code), in the window's own pixel format.
#include "picture_model.h"

#include <cstdlib>

namespace {

constexpr int kOriginX = 20;
constexpr int kOriginY = 220;
constexpr int kExtent = 201;
constexpr int kDivisor = 325;

}  // namespace

namespace {

void Plot(Picture *p, int x, int y, Uint32 v)
{
    if (x < 0 || y < 0 || x >= p->w || y >= p->h)
        return;
    p->pixels[static_cast<size_t>(y * p->w + x)] = v;
}

// The plug-in's line: max(|w|, |h|) pixels in thousandths, truncated, the end point excluded.
void PlotLine(Picture *p, int x, int y, int w, int h, Uint32 v)
{
    if (w == 0 && h == 0)
        return;
    const int m = std::abs(w) > std::abs(h) ? std::abs(w) : std::abs(h);
    const int dx = (w * 1000) / m;
    const int dy = (h * 1000) / m;
    int x1 = x * 1000;
    int y1 = y * 1000;
    for (int i = 0; i < m; ++i) {
        Plot(p, x1 / 1000, y1 / 1000, v);
        x1 += dx;
        y1 += dy;
    }
}

// Ray first, then the sample vector over it.
void PlotPair(Picture *p, const SamplePair &pair, Uint32 vector_color, Uint32 ray_color)
{
    const int dx = static_cast<Uint16>(pair.second) / kDivisor;
    const int dy = static_cast<Uint16>(pair.first) / kDivisor;
    int rx;
    int ry;
    if (dx >= dy && dx != 0) {
        rx = kExtent;
        ry = -((kExtent / dx) * dy);
    } else if (dy > dx && dy != 0) {
        rx = (kExtent / dy) * dx;
        ry = -kExtent;
    } else {
        return;
    }
    PlotLine(p, kOriginX, kOriginY, rx, ry, ray_color);
    PlotLine(p, kOriginX, kOriginY, dx, -dy, vector_color);
}

// Trail shade i (0 brightest, 39 darkest): 255 less i steps of 255 / 40 = 6.
Uint8 Shade(int i)
{
    return static_cast<Uint8>(255 - 6 * i);
}

}  // namespace

Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history)
{
    Picture p;
    if (window == nullptr)
        return p;  // no window: nothing can match
    p.w = window->w;
    p.h = window->h;
    p.bytes_per_pixel = window->format->BytesPerPixel;
    SDL_PixelFormat *f = window->format;
    p.pixels.assign(static_cast<size_t>(p.w * p.h), SDL_MapRGB(f, 0, 0, 0));

    int counter = 0;
    for (size_t k = 0; k + 1 < history.size(); ++k) {
        int i_color;
        if (40 - counter > 0) {
            i_color = 39 - counter;
            counter += 2;
        } else {
            i_color = 0;
            counter += 1;
        }
        const Uint8 s = Shade(i_color);
        PlotPair(&p, history[k], SDL_MapRGB(f, s, s, 0), SDL_MapRGB(f, 0, s, 0));
    }
    const Uint32 white = SDL_MapRGB(f, 255, 255, 255);
    const Uint32 red = SDL_MapRGB(f, 255, 0, 0);
    for (int i = 0; i < 240; i += 20)
        PlotLine(&p, i, 0, 0, 240, white);
    for (int i = 0; i < 240; i += 20)
        PlotLine(&p, 0, i, 240, 0, white);
    PlotLine(&p, p.w / 2, 0, 0, 240, red);
    PlotLine(&p, 0, p.h / 2, 240, 0, red);
    if (!history.empty())
        PlotPair(&p, history.back(), SDL_MapRGB(f, 255, 255, 0), SDL_MapRGB(f, 0, 255, 0));
    return p;
}

long DiffPixels(const Picture &actual, const Picture &expected, std::string *first)
{
    if (actual.w != expected.w || actual.h != expected.h) {
        if (first != nullptr)
            *first = "size " + std::to_string(actual.w) + "x" + std::to_string(actual.h) +
                     " instead of " + std::to_string(expected.w) + "x" + std::to_string(expected.h);
        return static_cast<long>(expected.w) * expected.h + 1;
    }
    long differ = 0;
    for (int y = 0; y < actual.h; ++y) {
        for (int x = 0; x < actual.w; ++x) {
            if (actual.at(x, y) == expected.at(x, y))
                continue;
            if (differ++ == 0 && first != nullptr)
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                         std::to_string(actual.at(x, y)) + " instead of " +
                         std::to_string(expected.at(x, y));
        }
    }
    return differ;
}

gint16 SampleForAmplitude(int amplitude)
{
    const int pattern = amplitude * kDivisor + kDivisor / 2;
    return static_cast<gint16>(static_cast<Uint16>(pattern));
}
