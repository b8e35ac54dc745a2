// SPDX-License-Identifier: GPL-2.0-or-later
// The logo screen the validator expects, from the logo picture converted for the window.
#include "pictures.h"

#include <SDL_image.h>

#include <cstdlib>

#include "logo_reference.h"

Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window)
{
    if (window == nullptr)
        return Picture{};
    SDL_Surface *image = file.empty() ? DecodeBuiltInLogo() : IMG_Load(file.c_str());
    if (image == nullptr)
        return Picture{};
    SDL_Surface *logo = SDL_DisplayFormat(image);
    SDL_FreeSurface(image);
    if (logo == nullptr)
        return Picture{};
    const Picture lp = ReadSurface(logo);
    SDL_FreeSurface(logo);

    // The window's black, from the picture model: a picture with no lines.
    Picture screen = PaintLines(window->format, window->w, window->h, {});
    // Half the difference of the sizes, as magnitudes: the logo is placed at (8, 56) in the
    // 240 x 240 window and its right part is cut off.
    const int px = std::abs(screen.w - lp.w) / 2;
    const int py = std::abs(screen.h - lp.h) / 2;
    for (int y = py; y < screen.h && y - py < lp.h; ++y)
        for (int x = px; x < screen.w && x - px < lp.w; ++x)
            screen.pixels[static_cast<size_t>(y * screen.w + x)] = lp.at(x - px, y - py);
    return screen;
}
