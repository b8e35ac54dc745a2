// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's window information on X; no state.
#include "window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Returns the struct's empty defaults unless SDL reports the x11 driver with a non-null display.
WindowX11 FindWindowX11()
{
    WindowX11 x;
    SDL_SysWMinfo info;
    // SDL reads this version to check the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return x;
    x.display = info.info.x11.display;
    x.gfx_display = info.info.x11.gfxdisplay != nullptr ? info.info.x11.gfxdisplay : x.display;
    x.window = info.info.x11.window;
    x.fd = ConnectionNumber(info.info.x11.display);
    return x;
}
