// SPDX-License-Identifier: GPL-2.0-or-later
// The display-loss test's look at SDL's window through the test's own X client (x_events.h).
#include "display_loss_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x_events.h"

// The window id comes from SDL itself, while the kill and the pixel reading go over the test's own
// connection, so neither needs SDL's to be alive.
unsigned long SdlWindowId()
{
    SDL_SysWMinfo info;
    // SDL_GetWMInfo reads this version first and fails if it is not filled in.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

void KillTheWindowsClient(unsigned long window)
{
    XKillClient(TestXConnection(), window);
    // XKillClient only queues a request; the round trip makes the server process it before
    // returning.
    XSync(TestXConnection(), False);
}

bool ReadServerPicture(unsigned long window, int w, int h, ServerPicture *picture)
{
    XImage *image = XGetImage(TestXConnection(), window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    // With these masks a pixel value already is 0xRRGGBB: 0xff8000 means red 255, green 128, blue
    // 0.
    picture->exact_colours =
        image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    picture->rgb.clear();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            picture->rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
    XDestroyImage(image);
    return true;
}
