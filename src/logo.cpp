// SPDX-License-Identifier: GPL-2.0-or-later
// The logo screen: decoding, palette, conversion and the centred blit. No state; start-up and
// playback stop (under the frame lock) call it on a player thread.
#include "logo.h"

#include <SDL_image.h>

#include "scope.h"

// Turns the compiled-in picture into a surface in the display's format and shows it centred on
// black. Decoding comes first, then the palette, then the conversion, which matches colours
// against the palette then in force. The blit takes the converted surface.
SDL_Surface *LogoDecode()
{
    // SDL_image reads the strings without writing to them.
    return IMG_ReadXPMFromArray(const_cast<char **>(LogoXpm()));
}

void LogoAdoptPalette(SDL_Surface *screen, const SDL_Surface *image)
{
    const SDL_Palette *palette = image->format->palette;
    if (palette == nullptr || screen->format->palette == nullptr)
        return;
    SDL_SetColors(screen, palette->colors, 0, palette->ncolors);
}

SDL_Surface *LogoConvert(SDL_Surface *image)
{
    SDL_Surface *logo = SDL_DisplayFormat(image);
    // A failed conversion gives null, which also differs from the picture, so the picture is freed
    // then too.
    if (logo != image)
        SDL_FreeSurface(image);
    return logo;
}

namespace {

Uint16 HalfDifference(Uint16 a, Uint16 b)
{
    // Both operands widen to int, and an odd difference rounds down: 320 and 195 give 62.
    return static_cast<Uint16>((a > b ? a - b : b - a) / 2);
}

}  // namespace

SDL_Rect LogoPlacement(const SDL_Rect &r_screen_rect, const SDL_Rect &r_logo_rect)
{
    SDL_Rect r_center_rect;
    // Half of 65535 is 32767, so the result always fits Sint16.
    r_center_rect.x = static_cast<Sint16>(HalfDifference(r_screen_rect.w, r_logo_rect.w));
    r_center_rect.y = static_cast<Sint16>(HalfDifference(r_screen_rect.h, r_logo_rect.h));
    r_center_rect.w = 0;
    r_center_rect.h = 0;
    return r_center_rect;
}

void BlitLogo(SDL_Surface *screen, const SDL_Rect &r_screen_rect, SDL_Surface *logo,
              const SDL_Rect &r_logo_rect)
{
    SDL_Rect r_center_rect = LogoPlacement(r_screen_rect, r_logo_rect);

    SDL_LockSurface(screen);
    ClearToBlack(screen, r_screen_rect);
    // SDL surfaces must not be locked during a blit.
    SDL_UnlockSurface(screen);

    SDL_Rect source = r_logo_rect;
    SDL_UpperBlit(logo, &source, screen, &r_center_rect);
    // Four zeros mean the whole screen.
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}
