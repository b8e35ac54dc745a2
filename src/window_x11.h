// SPDX-License-Identifier: GPL-2.0-or-later
// What is under SDL's window on the x11 driver, read by start-up on a player thread once the
// window is open.
#ifndef VPGLS_WINDOW_X11_H
#define VPGLS_WINDOW_X11_H

struct _XDisplay;

// The connection that made the window and reads its events, the one that presents (the same on
// SDL 2), the window; empty on another driver.
struct WindowX11 {
    _XDisplay *display = nullptr;
    _XDisplay *gfx_display = nullptr;
    unsigned long window = 0;
    int fd = -1;  // the first connection's descriptor
};
WindowX11 FindWindowX11();

#endif  // VPGLS_WINDOW_X11_H
