// SPDX-License-Identifier: GPL-2.0-or-later
// Real X events for the plug-in's window, sent by the test over a connection of its own: the
// window manager's close, key presses, exposure, pointer motion. Only on SDL's x11 driver;
// the dummy driver has no window to send them to.
#ifndef VPGLS_TEST_X_EVENTS_H
#define VPGLS_TEST_X_EVENTS_H

#include <string>

struct _XDisplay;

// SDL runs on its x11 driver, where the window has X events (and the test's own client must
// reach the display).
bool XEventsAvailable();
// The test's own connection to the X display, opened at the first call. The X server refuses
// some new connections on a loaded machine: a refusal is retried as the host kit retries a
// start-up, and counted. nullptr when it still fails.
_XDisplay *TestXConnection();
// How often the test's own connection was refused and tried again in this process.
int TestXConnectionRetries();
// Why there is no connection, for a failing case.
std::string NoTestXConnection();
// In a GoogleTest test: skips it where there are no window events (not SDL's x11 driver); on
// x11 fails it when the test's own client cannot connect, since the case could run there.
#define SKIP_WITHOUT_X_EVENTS()                                          \
    do {                                                                 \
        if (!XEventsAvailable())                                         \
            GTEST_SKIP() << "no window events without SDL's x11 driver"; \
        ASSERT_NE(TestXConnection(), nullptr) << NoTestXConnection();    \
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
