// SPDX-License-Identifier: GPL-2.0-or-later
// The display-loss test's own X client, apart from SDL's: it finds SDL's window, kills the
// client that made it, and reads what the X server shows. Kept from the tests' namespace, where
// Xlib's names (Window, None) would clash with theirs.
#ifndef VPGLS_DISPLAY_LOSS_X11_H
#define VPGLS_DISPLAY_LOSS_X11_H

#include <cstdint>
#include <vector>

// SDL's window now, 0 without one on X.
unsigned long SdlWindowId();
// XKillClient on the window, as xkill does; returns once the X server has done it.
void KillTheWindowsClient(unsigned long window);

// The window's pixels as the X server shows them, as 0xRRGGBB, row by row, where the window's
// visual has 8 bits a colour; false when there is no such window on the server.
struct ServerPicture {
    bool exact_colours = false;
    std::vector<std::uint32_t> rgb;
};
bool ReadServerPicture(unsigned long window, int w, int h, ServerPicture *picture);

#endif  // VPGLS_DISPLAY_LOSS_X11_H
