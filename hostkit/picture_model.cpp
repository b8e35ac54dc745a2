// SPDX-License-Identifier: GPL-2.0-or-later
// The reference model of the window's pictures, written from the description of the picture
// (not from the plug-in's code), in the window's own pixel format.
#include "picture_model.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr Sint32 kOriginX = 20;
constexpr Sint32 kOriginY = 220;
constexpr Sint32 kExtent = 201;
constexpr Sint32 kDivisor = 325;
constexpr Sint32 kScale = 1000;  // line positions are carried in thousandths

// The ray first, then the sample vector over it; nothing for silence.
void AppendPairLines(const SamplePair &pair, Uint32 vector_color, Uint32 ray_color,
                     std::vector<PictureLine> *lines)
{
    const Sint32 dx = static_cast<Uint16>(pair.second) / kDivisor;
    const Sint32 dy = static_cast<Uint16>(pair.first) / kDivisor;
    Sint32 rx;
    Sint32 ry;
    if (dx >= dy && dx != 0) {
        rx = kExtent;
        ry = -((kExtent / dx) * dy);
    } else if (dy > dx && dy != 0) {
        rx = (kExtent / dy) * dx;
        ry = -kExtent;
    } else {
        return;
    }
    lines->push_back({kOriginX, kOriginY, rx, ry, ray_color});
    lines->push_back({kOriginX, kOriginY, dx, -dy, vector_color});
}

// Trail shade i (0 brightest, 39 darkest): 255 less i steps of 255 / 40 = 6.
Uint8 Shade(int i)
{
    return static_cast<Uint8>(255 - 6 * i);
}

}  // namespace

std::vector<PicturePoint> LinePoints(const PictureLine &line)
{
    // max(|w|, |h|) steps of the displacement over that count in thousandths, truncated, each
    // position truncated toward zero.
    std::vector<PicturePoint> points;
    const Sint32 m = std::max(std::abs(line.w), std::abs(line.h));
    if (m == 0)
        return points;
    const Sint32 dx = (line.w * kScale) / m;
    const Sint32 dy = (line.h * kScale) / m;
    Sint32 x1 = line.x * kScale;
    Sint32 y1 = line.y * kScale;
    points.reserve(static_cast<size_t>(m));
    for (Sint32 i = 0; i < m; ++i, x1 += dx, y1 += dy)
        points.push_back({x1 / kScale, y1 / kScale});
    return points;
}

std::vector<PictureLine> FrameLines(SDL_PixelFormat *format, int half_w, int half_h,
                                    const std::vector<SamplePair> &history)
{
    std::vector<PictureLine> lines;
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
        AppendPairLines(history[k], SDL_MapRGB(format, s, s, 0), SDL_MapRGB(format, 0, s, 0),
                        &lines);
    }
    const Uint32 white = SDL_MapRGB(format, 255, 255, 255);
    const Uint32 red = SDL_MapRGB(format, 255, 0, 0);
    for (Sint32 i = 0; i < 240; i += 20)
        lines.push_back({i, 0, 0, 240, white});
    for (Sint32 i = 0; i < 240; i += 20)
        lines.push_back({0, i, 240, 0, white});
    lines.push_back({half_w, 0, 0, 240, red});
    lines.push_back({0, half_h, 240, 0, red});
    if (!history.empty())
        AppendPairLines(history.back(), SDL_MapRGB(format, 255, 255, 0),
                        SDL_MapRGB(format, 0, 255, 0), &lines);
    return lines;
}

Picture PaintLines(SDL_PixelFormat *format, int w, int h, const std::vector<PictureLine> &lines)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.bytes_per_pixel = format->BytesPerPixel;
    p.pixels.assign(static_cast<size_t>(w * h), SDL_MapRGB(format, 0, 0, 0));
    for (const PictureLine &line : lines) {
        for (const PicturePoint &pt : LinePoints(line)) {
            if (pt.x >= 0 && pt.y >= 0 && pt.x < w && pt.y < h)
                p.pixels[static_cast<size_t>(pt.y * w + pt.x)] = line.color;
        }
    }
    return p;
}

Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history)
{
    if (window == nullptr)
        return Picture{};  // no window: nothing can match
    SDL_PixelFormat *f = window->format;
    return PaintLines(f, window->w, window->h,
                      FrameLines(f, window->w / 2, window->h / 2, history));
}

Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window)
{
    if (window == nullptr)
        return Picture{};
    SDL_Surface *image = IMG_Load(file.c_str());
    if (image == nullptr)
        return Picture{};
    SDL_Surface *logo = SDL_DisplayFormat(image);
    SDL_FreeSurface(image);
    if (logo == nullptr)
        return Picture{};
    const Picture lp = ReadSurface(logo);
    SDL_FreeSurface(logo);
    Picture screen = PaintLines(window->format, window->w, window->h, {});
    // Half the difference of the sizes, as magnitudes: a logo wider than the window has its
    // right part cut off.
    const int px = std::abs(screen.w - lp.w) / 2;
    const int py = std::abs(screen.h - lp.h) / 2;
    for (int y = py; y < screen.h && y - py < lp.h; ++y)
        for (int x = px; x < screen.w && x - px < lp.w; ++x)
            screen.pixels[static_cast<size_t>(y * screen.w + x)] = lp.at(x - px, y - py);
    return screen;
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
