// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks' fixtures: offscreen surfaces, a full varied history, and the lines and pixel
// stores of one frame worked out once, outside the timed loops, and checked against the frame.
#ifndef VPGLS_BENCH_SCENE_H
#define VPGLS_BENCH_SCENE_H

#include <SDL.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "history.h"
#include "picture_model.h"
#include "scope.h"

constexpr int kSurfaceSize = 240;
constexpr int kDepths[] = {8, 16, 24, 32};

// One DrawLine call: start point, displacement, pixel value (the picture model's line).
using Line = PictureLine;

// One pixel store: byte offset from the surface's first pixel, and the pixel value.
struct Store {
    Uint32 offset;
    Uint32 value;
};

// An offscreen surface of 240 x 240 at 8 (palette 3-3-2), 16 (5-6-5), 24 or 32 (x8-8-8) bits.
SDL_Surface *MakeSurface(int bits, int width = kSurfaceSize, int height = kSurfaceSize);

// A history of 40 entries whose samples cover the whole range: right- and left-dominant,
// equal, single-axis, silent and negative (full-scale) pairs.
graph_list *MakeFullHistory();

// Pixels DrawLine plots for a line: max(|w|, |h|), 0 for a zero displacement.
Sint32 LinePixelCount(const Line &line);
// The last pixel DrawLine plots for a line of at least one pixel (the inclusive end point).
void LineLastPixel(const Line &line, Sint32 *x, Sint32 *y);
// Appends the stores DrawLine makes for the line on the surface, in order, skipping the
// positions outside it. Worked out from the picture model, independently of the plug-in.
void AppendLineStores(const SDL_Surface *surface, const Line &line, std::vector<Store> *stores);

// The stores themselves, one depth per instantiation: the low Bpp bytes of each value, least
// significant first on a little-endian host, which is how a surface of that depth holds a
// pixel. Three bytes go one by one: a copy of three would go through memory.
template <int Bpp>
inline void ApplyStores(Uint8 *base, const Store *stores, std::size_t count)
{
    constexpr bool kLittle = SDL_BYTEORDER == SDL_LIL_ENDIAN;
    for (std::size_t i = 0; i < count; ++i) {
        Uint8 *p = base + stores[i].offset;
        const Uint32 v = stores[i].value;
        if constexpr (Bpp == 3) {
            for (int b = 0; b < 3; ++b)
                p[b] = static_cast<Uint8>(v >> (kLittle ? 8 * b : 16 - 8 * b));
        } else {
            std::memcpy(p, reinterpret_cast<const Uint8 *>(&v) + (kLittle ? 0 : 4 - Bpp), Bpp);
        }
    }
}
void ApplyStores(SDL_Surface *surface, const std::vector<Store> &stores);

// Everything one frame needs, at one depth.
struct FrameScene {
    SDL_Surface *surface = nullptr;
    SDL_Rect rect{};
    graph_list *graph = nullptr;
    Uint32 colors[kColorCount]{};
    Uint32 colors1[kColorCount]{};
    FixedColors fixed{};  // mapped once, as the plug-in maps them at start-up
    int half_w = 0;
    int half_h = 0;
    std::vector<Line> lines;    // the frame's DrawLine calls, in order
    std::vector<Store> stores;  // the frame's pixel stores, in order
};

// Builds the scene at a depth, its lines from the picture model, and checks that the black
// fill plus its stores give exactly the picture ComposeFrame draws. On failure returns false with
// the reason in *error.
bool BuildFrameScene(int bits, FrameScene *scene, std::string *error);
void FreeFrameScene(FrameScene *scene);

// The frame's pixels, row by row without the padding, for comparisons.
std::vector<Uint8> ReadPixels(const SDL_Surface *surface);
// Fills every byte of the surface's rows, padding included, with a pattern.
void Scribble(SDL_Surface *surface, Uint8 seed);

// Draws lines of every kind (in and out of bounds, all directions, all depths, odd pitches)
// with DrawLine and compares each picture with the stores worked out here.
bool CheckDrawLine(std::string *error, long *lines_checked);

#endif  // VPGLS_BENCH_SCENE_H
