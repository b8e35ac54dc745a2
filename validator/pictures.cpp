// SPDX-License-Identifier: GPL-2.0-or-later
// The logo screen the validator expects, from the logo picture converted for the window.
#include "pictures.h"

#include <SDL_image.h>

#include <cstdlib>

#include "logo_reference.h"

Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window)
{
    Picture screen;
    if (window == nullptr)
        return screen;
    SDL_Surface *image = file.empty() ? DecodeBuiltInLogo() : IMG_Load(file.c_str());
    if (image == nullptr)
        return screen;
    SDL_Surface *logo = SDL_DisplayFormat(image);
    SDL_FreeSurface(image);
    if (logo == nullptr)
        return screen;
    const Picture lp = ReadSurface(logo);
    SDL_FreeSurface(logo);

    screen.w = window->w;
    screen.h = window->h;
    screen.bytes_per_pixel = window->format->BytesPerPixel;
    screen.pixels.assign(static_cast<size_t>(screen.w * screen.h),
                         SDL_MapRGB(window->format, 0, 0, 0));
    // Half the difference of the sizes, as magnitudes: the logo is placed at (8, 56) in the
    // 240 x 240 window and its right part is cut off.
    const int px = std::abs(screen.w - lp.w) / 2;
    const int py = std::abs(screen.h - lp.h) / 2;
    for (int y = py; y < screen.h && y - py < lp.h; ++y)
        for (int x = px; x < screen.w && x - px < lp.w; ++x)
            screen.pixels[static_cast<size_t>(y * screen.w + x)] = lp.at(x - px, y - py);
    return screen;
}
