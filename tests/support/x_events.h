// SPDX-License-Identifier: GPL-2.0-or-later
// Real X events for the plug-in's window, sent by the test over a connection of its own: the
// window manager's close, key presses, exposure, pointer motion. Only on SDL's x11 driver;
// the dummy driver has no window to send them to.
#ifndef VPGLS_TEST_X_EVENTS_H
#define VPGLS_TEST_X_EVENTS_H

// SDL runs on x11 and the test reaches the same X display.
bool XEventsAvailable();
// In a GoogleTest test: skips it where there are no window events (SDL's dummy driver).
#define SKIP_WITHOUT_X_EVENTS()                                      \
    do {                                                             \
        if (!XEventsAvailable())                                     \
            GTEST_SKIP() << "no window events without an X display"; \
    } while (0)
// WM_DELETE_WINDOW, as a window manager sends it.
void SendClose();
// A key press of this X keysym (XK_Escape, XK_z, ...).
void SendKey(unsigned long keysym);
void SendEscape();
// The whole window exposed, as after it was covered.
void SendExpose();
// The pointer moved n times across the window.
void MovePointer(int n);

#endif  // VPGLS_TEST_X_EVENTS_H
