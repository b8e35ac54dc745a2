// SPDX-License-Identifier: GPL-2.0-or-later
// The scope picture: colour tables, one history entry, the grid, whole frames.
#ifndef VPGLS_SCOPE_H
#define VPGLS_SCOPE_H

#include <SDL.h>

#include "history.h"

constexpr int kColorCount = 40;  // entries per colour table; divisor of the colour step
constexpr Sint32 kOriginX = 20;  // plot origin, near the lower-left corner
constexpr Sint32 kOriginY = 220;
constexpr Sint32 kPlotExtent = 201;  // ray length along its longer axis; largest amplitude
constexpr Uint32 kAmpDivisor = 325;  // unsigned sample / 325 = amplitude in pixels
constexpr Sint32 kGridSpacing = 20;
constexpr Sint32 kGridLength = 240;  // every grid line and axis, from the top or left edge

struct Rgb {
    Uint8 r, g, b;
};
constexpr Rgb kBackground{0, 0, 0};
constexpr Rgb kGridColor{255, 255, 255};
constexpr Rgb kAxisColor{255, 0, 0};

inline Uint32 MapRgb(const SDL_PixelFormat *format, Rgb c)
{
    return SDL_MapRGB(const_cast<SDL_PixelFormat *>(format), c.r, c.g, c.b);
}

// The fixed colours (background, grid, axes) as pixel values of one format. The window's
// palette is set once, before the colour tables are built, so these are mapped then too.
struct FixedColors {
    Uint32 background;
    Uint32 grid;
    Uint32 axis;
};
FixedColors MapFixedColors(const SDL_PixelFormat *format);

// Fills the rectangle with the background colour, black. Surface locked.
void ClearToBlack(SDL_Surface *dst, const SDL_Rect &r_screen_rect);

// Maps the 40 shades of yellow (vectors) and of green (rays) for the window's format.
void BuildColorTables(const SDL_PixelFormat *format, Uint32 ia_colors[kColorCount],
                      Uint32 ia_colors1[kColorCount]);

// Draws one entry's ray (color1) and then its sample vector (color). Surface locked.
void DrawGraph(SDL_Surface *dst, const graph_list_entry *glep, Uint32 color, Uint32 color1);

// Draws the white grid and the red axes at the half sizes. Surface locked.
void DrawCoords(SDL_Surface *dst, const FixedColors &fixed, int i_half_width, int i_half_height);

// One frame from lock to unlock: black, the trail, the grid, the newest entry on top.
// The history holds at least one entry. The caller presents the window afterwards.
void ComposeFrame(SDL_Surface *dst, const SDL_Rect &r_screen_rect, const graph_list &graph,
                  const Uint32 ia_colors[kColorCount], const Uint32 ia_colors1[kColorCount],
                  const FixedColors &fixed, int i_half_width, int i_half_height);

// The picture shown when playback starts: black, grid and axes, from lock to unlock.
void ComposeEmptyGrid(SDL_Surface *dst, const SDL_Rect &r_screen_rect, int i_half_width,
                      int i_half_height);

#endif  // VPGLS_SCOPE_H
