// SPDX-License-Identifier: GPL-2.0-or-later
// The logo screen: the compiled-in picture, its conversion and its placement.
#ifndef VPGLS_LOGO_H
#define VPGLS_LOGO_H

#include <SDL.h>

// The compiled-in logo as XPM strings: values, colours, rows.
const char *const *LogoXpm();

// Decodes the compiled-in logo; nullptr when it cannot be decoded.
SDL_Surface *LogoDecode();

// Gives the window the decoded picture's palette when both have one, so that the
// conversion that follows keeps the picture's own colours.
void LogoAdoptPalette(SDL_Surface *screen, const SDL_Surface *image);

// Converts the decoded picture to the display format, releasing the picture unless the
// conversion returned it. nullptr when the conversion fails.
SDL_Surface *LogoConvert(SDL_Surface *image);

// Where the logo's top-left corner goes: half the difference of the sizes on each axis.
SDL_Rect LogoPlacement(const SDL_Rect &r_screen_rect, const SDL_Rect &r_logo_rect);

// Clears the window to black, blits the logo at its placement and presents the window.
void BlitLogo(SDL_Surface *screen, const SDL_Rect &r_screen_rect, SDL_Surface *logo,
              const SDL_Rect &r_logo_rect);

#endif  // VPGLS_LOGO_H
