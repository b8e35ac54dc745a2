// SPDX-License-Identifier: GPL-2.0-or-later
// The scope picture: a fading trail of sample vectors and rays under a grid.
#include "scope.h"

#include "raster.h"

namespace {

// Base colours: yellow for the sample vectors, green for the rays.
constexpr int ia_rgb[6] = {255, 255, 0, 0, 255, 0};

void BuildTable(const SDL_PixelFormat *format, const int *rgb, Uint32 table[kColorCount])
{
    // The step is an integer quotient, carried in single precision.
    const float f_rstep = static_cast<float>(rgb[0] / kColorCount);
    const float f_gstep = static_cast<float>(rgb[1] / kColorCount);
    const float f_bstep = static_cast<float>(rgb[2] / kColorCount);
    for (int i = 0; i < kColorCount; ++i) {
        const float f_rdiff = static_cast<float>(i) * f_rstep;
        const float f_gdiff = static_cast<float>(i) * f_gstep;
        const float f_bdiff = static_cast<float>(i) * f_bstep;
        const auto r =
            static_cast<Uint8>(static_cast<Sint16>(static_cast<float>(rgb[0]) - f_rdiff));
        const auto g =
            static_cast<Uint8>(static_cast<Sint16>(static_cast<float>(rgb[1]) - f_gdiff));
        const auto b =
            static_cast<Uint8>(static_cast<Sint16>(static_cast<float>(rgb[2]) - f_bdiff));
        table[i] = SDL_MapRGB(const_cast<SDL_PixelFormat *>(format), r, g, b);
    }
}

void Fill(SDL_Surface *dst, const SDL_Rect &r_screen_rect, Uint32 pixel)
{
    SDL_Rect rect = r_screen_rect;  // SDL_FillRect writes the clipped rectangle back
    SDL_FillRect(dst, &rect, pixel);
}

// 201 / k for every amplitude k from 1 to 201, worked out by the compiler: the ray of each
// entry would otherwise take a division by its larger amplitude in every frame.
struct RayQuotients {
    Sint32 of[kPlotExtent + 1];
};

constexpr RayQuotients MakeRayQuotients()
{
    RayQuotients r{};
    for (Sint32 k = 1; k <= kPlotExtent; ++k)
        r.of[k] = kPlotExtent / k;
    return r;
}

constexpr RayQuotients kRayQuotients = MakeRayQuotients();
static_assert(65535 / kAmpDivisor == kPlotExtent, "amplitudes index the quotients");

}  // namespace

FixedColors MapFixedColors(const SDL_PixelFormat *format)
{
    return FixedColors{MapRgb(format, kBackground), MapRgb(format, kGridColor),
                       MapRgb(format, kAxisColor)};
}

void BuildColorTables(const SDL_PixelFormat *format, Uint32 ia_colors[kColorCount],
                      Uint32 ia_colors1[kColorCount])
{
    BuildTable(format, &ia_rgb[0], ia_colors);
    BuildTable(format, &ia_rgb[3], ia_colors1);
}

void DrawGraph(SDL_Surface *dst, const graph_list_entry *glep, Uint32 color, Uint32 color1)
{
    const Sint32 dx = static_cast<Sint32>(glep->i_amp_r / kAmpDivisor);
    const Sint32 dy = static_cast<Sint32>(glep->i_amp_l / kAmpDivisor);
    Sint32 dx1;
    Sint32 dy1;
    if (dx >= dy && dx != 0) {
        dx1 = kPlotExtent;
        dy1 = -(kRayQuotients.of[dx] * dy);
    } else if (dy > dx && dy != 0) {
        dx1 = kRayQuotients.of[dy] * dx;
        dy1 = -kPlotExtent;
    } else {
        return;  // silence: neither ray nor vector
    }
    DrawLine(dst, kOriginX, kOriginY, dx1, dy1, color1);
    DrawLine(dst, kOriginX, kOriginY, dx, -dy, color);
}

void DrawCoords(SDL_Surface *dst, const FixedColors &fixed, int i_half_width, int i_half_height)
{
    for (Sint32 i = 0; i < kGridLength; i += kGridSpacing)
        DrawLine(dst, i, 0, 0, kGridLength, fixed.grid);
    for (Sint32 i = 0; i < kGridLength; i += kGridSpacing)
        DrawLine(dst, 0, i, kGridLength, 0, fixed.grid);
    DrawLine(dst, i_half_width, 0, 0, kGridLength, fixed.axis);
    DrawLine(dst, 0, i_half_height, kGridLength, 0, fixed.axis);
}

void ClearToBlack(SDL_Surface *dst, const SDL_Rect &r_screen_rect)
{
    Fill(dst, r_screen_rect, MapRgb(dst->format, kBackground));
}

void ComposeFrame(SDL_Surface *dst, const SDL_Rect &r_screen_rect, const graph_list &graph,
                  const Uint32 ia_colors[kColorCount], const Uint32 ia_colors1[kColorCount],
                  const FixedColors &fixed, int i_half_width, int i_half_height)
{
    SDL_LockSurface(dst);
    FillRect(dst, r_screen_rect, fixed.background);  // in every frame: stored straight

    // The trail: the oldest entry darkest, brightening by two shades per newer entry.
    int counter = 0;
    for (const graph_list_entry *glep = graph.glep_head; glep != nullptr && glep != graph.glep_tail;
         glep = glep->glep_next) {
        int i_color;
        if (kColorCount - counter > 0) {
            i_color = kColorCount - 1 - counter;
            counter += 2;
        } else {
            i_color = 0;
            counter += 1;
        }
        DrawGraph(dst, glep, ia_colors[i_color], ia_colors1[i_color]);
    }

    DrawCoords(dst, fixed, i_half_width, i_half_height);
    DrawGraph(dst, graph.glep_tail, ia_colors[0], ia_colors1[0]);
    SDL_UnlockSurface(dst);
}

void ComposeEmptyGrid(SDL_Surface *dst, const SDL_Rect &r_screen_rect, int i_half_width,
                      int i_half_height)
{
    const FixedColors fixed = MapFixedColors(dst->format);
    SDL_LockSurface(dst);
    Fill(dst, r_screen_rect, fixed.background);
    DrawCoords(dst, fixed, i_half_width, i_half_height);
    SDL_UnlockSurface(dst);
}
