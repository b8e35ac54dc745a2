// SPDX-License-Identifier: GPL-2.0-or-later
// The window's pictures worked out from the drawing rules: lines as thousandths of a pixel,
// colour tables from their base colours, rays and vectors from the amplitudes, then the frame,
// the grid and the logo screen painted into a plain array of pixel values. Only colour mapping
// and the logo's decoding and conversion are left to SDL, as they are in the window.
#include "picture_model.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pixels.h"

namespace {

// Plot geometry.
constexpr Sint32 kOriginX = 20;
constexpr Sint32 kOriginY = 220;
constexpr Sint32 kExtent = 201;      // the ray's length along its longer axis
constexpr Uint32 kDivisor = 325;     // unsigned sample / 325 = amplitude in pixels
constexpr Sint32 kGridStep = 20;     // between neighbouring grid lines
constexpr Sint32 kGridLength = 240;  // every grid line and axis, from the top or left edge
constexpr Sint64 kScale = 1000;      // line positions in thousandths of a pixel

// The tables' base colours: yellow for the sample vectors, green for the rays.
constexpr int kColours = 40;
constexpr int kVectorBase[3] = {255, 255, 0};
constexpr int kRayBase[3] = {0, 255, 0};

struct Rgb {
    Uint8 r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

Uint32 Map(SDL_PixelFormat *format, Rgb c)
{
    return SDL_MapRGB(format, c.r, c.g, c.b);
}

// One component at one index: the whole-number step base / 40 held as a float, the offset
// index x step as a float, base - offset truncated to 16 bits, the low 8 bits of that.
Uint8 TableComponent(int base, int index)
{
    const float step = static_cast<float>(base / kColours);
    const float offset = static_cast<float>(index) * step;
    const auto value = static_cast<Sint16>(static_cast<float>(base) - offset);
    return static_cast<Uint8>(value & 0xFF);
}

SDL_Color TableColour(const int (&base)[3], int index)
{
    SDL_Color c{};
    c.r = TableComponent(base[0], index);
    c.g = TableComponent(base[1], index);
    c.b = TableComponent(base[2], index);
    return c;
}

Uint32 MapColour(SDL_PixelFormat *format, SDL_Color c)
{
    return SDL_MapRGB(format, c.r, c.g, c.b);
}

// The bytes of a pixel value that a surface of this depth keeps; none for other depths.
Uint32 StoredMask(int bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 1: return 0xFFu;
    case 2: return 0xFFFFu;
    case 3: return 0xFFFFFFu;
    case 4: return 0xFFFFFFFFu;
    default: return 0;
    }
}

// One entry: the ray, then the sample vector over it, both from the plot origin; nothing when
// both amplitudes are 0. The larger amplitude's axis (the horizontal one when they are equal)
// takes the full extent; the other takes the smaller amplitude times the whole number of times
// the larger goes into that extent.
void AppendEntry(std::vector<PictureLine> *lines, const SamplePair &pair, Uint32 vector_colour,
                 Uint32 ray_colour)
{
    const auto left = static_cast<Uint16>(pair.first);
    const auto right = static_cast<Uint16>(pair.second);
    const auto across = static_cast<Sint32>(right / kDivisor);
    const auto up = static_cast<Sint32>(left / kDivisor);
    if (across == 0 && up == 0)
        return;
    Sint32 ray_w = kExtent;
    Sint32 ray_up = kExtent;
    if (across >= up)
        ray_up = kExtent / across * up;
    else
        ray_w = kExtent / up * across;
    lines->push_back({kOriginX, kOriginY, ray_w, -ray_up, ray_colour});
    lines->push_back({kOriginX, kOriginY, across, -up, vector_colour});
}

void AppendGrid(std::vector<PictureLine> *lines, SDL_PixelFormat *format, int half_w, int half_h)
{
    const Uint32 white = Map(format, kWhite);
    const Uint32 red = Map(format, kRed);
    for (Sint32 i = 0; i < kGridLength; i += kGridStep)
        lines->push_back({i, 0, 0, kGridLength, white});
    for (Sint32 i = 0; i < kGridLength; i += kGridStep)
        lines->push_back({0, i, kGridLength, 0, white});
    lines->push_back({half_w, 0, 0, kGridLength, red});
    lines->push_back({0, half_h, kGridLength, 0, red});
}

Picture BlackPicture(SDL_PixelFormat *format, int w, int h)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.bytes_per_pixel = format->BytesPerPixel;
    p.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h),
                    Map(format, kBlack) & StoredMask(p.bytes_per_pixel));
    return p;
}

void FillColours(SDL_PixelFormat *format, Picture *p)
{
    p->rgb.resize(p->pixels.size());
    for (size_t i = 0; i < p->pixels.size(); ++i) {
        SDL_Color &c = p->rgb[i];
        SDL_GetRGB(p->pixels[i], format, &c.r, &c.g, &c.b);
        c.unused = 0;
    }
}

// A 1 x 1 surface of the format, with that palette.
SDL_Surface *SurfaceLike(SDL_PixelFormat *f, const SDL_Palette *palette)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, f->BitsPerPixel, f->Rmask, f->Gmask,
                                          f->Bmask, f->Amask);
    if (s != nullptr && palette != nullptr)
        SDL_SetColors(s, palette->colors, 0, palette->ncolors);
    return s;
}

// The pixel values of a software surface of the model's own, read without a lock.
Picture PixelValues(const SDL_Surface *s)
{
    Picture p;
    p.w = s->w;
    p.h = s->h;
    p.bytes_per_pixel = s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            p.pixels.push_back(PixelValue(s, x, y));
    return p;
}

std::string Describe(const Picture &p, int x, int y)
{
    char text[64];
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x);
    if (i < p.rgb.size())
        std::snprintf(text, sizeof text, "0x%06x (%d, %d, %d)", p.pixels[i], p.rgb[i].r, p.rgb[i].g,
                      p.rgb[i].b);
    else
        std::snprintf(text, sizeof text, "0x%06x", p.pixels[i]);
    return text;
}

}  // namespace

std::vector<PicturePoint> LinePoints(const PictureLine &line)
{
    std::vector<PicturePoint> points;
    const Sint64 steps = std::max(std::llabs(line.w), std::llabs(line.h));
    if (steps == 0)
        return points;
    // Per step the longer axis moves a whole pixel, the other the quotient truncated toward
    // zero; the i-th position is the start plus i steps, truncated toward zero to a pixel.
    const Sint64 step_x = line.w * kScale / steps;
    const Sint64 step_y = line.h * kScale / steps;
    points.reserve(static_cast<size_t>(steps));
    for (Sint64 i = 0; i < steps; ++i) {
        const Sint64 x = (line.x * kScale + i * step_x) / kScale;
        const Sint64 y = (line.y * kScale + i * step_y) / kScale;
        points.push_back({static_cast<Sint32>(x), static_cast<Sint32>(y)});
    }
    return points;
}

SDL_Color VectorColour(int index)
{
    return TableColour(kVectorBase, index);
}

SDL_Color RayColour(int index)
{
    return TableColour(kRayBase, index);
}

int TrailIndex(int k)
{
    return std::max(kColours - 1 - 2 * k, 0);
}

std::vector<PictureLine> FrameLines(SDL_PixelFormat *format, int half_w, int half_h,
                                    const std::vector<SamplePair> &history)
{
    std::vector<PictureLine> lines;
    const int older = history.empty() ? 0 : static_cast<int>(history.size()) - 1;
    for (int k = 0; k < older; ++k) {
        const int index = TrailIndex(k);
        AppendEntry(&lines, history[static_cast<size_t>(k)], MapColour(format, VectorColour(index)),
                    MapColour(format, RayColour(index)));
    }
    AppendGrid(&lines, format, half_w, half_h);
    if (!history.empty())
        AppendEntry(&lines, history.back(), MapColour(format, VectorColour(0)),
                    MapColour(format, RayColour(0)));
    return lines;
}

Picture PaintLines(SDL_PixelFormat *format, int w, int h, const std::vector<PictureLine> &lines)
{
    Picture p = BlackPicture(format, w, h);
    const Uint32 mask = StoredMask(p.bytes_per_pixel);
    if (mask != 0) {
        for (const PictureLine &line : lines) {
            for (const PicturePoint &at : LinePoints(line)) {
                if (at.x < 0 || at.x >= w || at.y < 0 || at.y >= h)
                    continue;
                p.pixels[static_cast<size_t>(at.y) * static_cast<size_t>(w) +
                         static_cast<size_t>(at.x)] = line.color & mask;
            }
        }
    }
    FillColours(format, &p);
    return p;
}

Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history)
{
    if (window == nullptr)
        return Picture();
    SDL_PixelFormat *f = window->format;
    return PaintLines(f, window->w, window->h,
                      FrameLines(f, window->w / 2, window->h / 2, history));
}

PicturePoint LogoCorner(int window_w, int window_h, int logo_w, int logo_h)
{
    const auto half_difference = [](int a, int b) {
        const auto ua = static_cast<Uint16>(a);
        const auto ub = static_cast<Uint16>(b);
        return static_cast<Sint32>((std::max(ua, ub) - std::min(ua, ub)) / 2);
    };
    return {half_difference(window_w, logo_w), half_difference(window_h, logo_h)};
}

Picture PaintLogo(SDL_PixelFormat *format, int w, int h, const Picture &logo)
{
    Picture p = BlackPicture(format, w, h);
    const PicturePoint corner = LogoCorner(w, h, logo.w, logo.h);
    for (int y = corner.y; y < h && y - corner.y < logo.h; ++y) {
        for (int x = corner.x; x < w && x - corner.x < logo.w; ++x)
            p.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                logo.at(x - corner.x, y - corner.y);
    }
    FillColours(format, &p);
    return p;
}

Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window)
{
    if (window == nullptr)
        return Picture();
    SDL_Surface *image = IMG_Load(file.c_str());
    if (image == nullptr)
        return Picture();
    SDL_PixelFormat *f = window->format;
    SDL_Surface *target = SurfaceLike(f, f->palette);
    SDL_Surface *logo =
        target != nullptr ? SDL_ConvertSurface(image, target->format, SDL_SWSURFACE) : nullptr;
    // The window's blit maps the converted logo's colours onto its palette of now, as a second
    // conversion does. Conversions only: the hosts watch blits, fills and locks.
    SDL_Surface *shown = logo != nullptr ? SDL_ConvertSurface(logo, f, SDL_SWSURFACE) : nullptr;
    Picture screen;
    if (shown != nullptr)
        screen = PaintLogo(f, window->w, window->h, PixelValues(shown));
    SDL_FreeSurface(shown);
    SDL_FreeSurface(logo);
    SDL_FreeSurface(target);
    SDL_FreeSurface(image);
    return screen;
}

long DiffPixels(const Picture &actual, const Picture &expected, std::string *first)
{
    if (actual.w == 0 || expected.w == 0 || actual.w != expected.w || actual.h != expected.h) {
        if (first != nullptr)
            *first = "a picture of " + std::to_string(actual.w) + "x" + std::to_string(actual.h) +
                     ", expected " + std::to_string(expected.w) + "x" + std::to_string(expected.h);
        return std::max(1L,
                        static_cast<long>(std::max(actual.pixels.size(), expected.pixels.size())));
    }
    long differ = 0;
    for (int y = 0; y < actual.h; ++y) {
        for (int x = 0; x < actual.w; ++x) {
            if (actual.at(x, y) == expected.at(x, y))
                continue;
            if (differ++ == 0 && first != nullptr)
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                         "): " + Describe(actual, x, y) + ", expected " + Describe(expected, x, y);
        }
    }
    return differ;
}

gint16 SampleForAmplitude(int amplitude)
{
    return static_cast<gint16>(static_cast<Uint16>(amplitude * static_cast<int>(kDivisor)));
}
