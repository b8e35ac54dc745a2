// SPDX-License-Identifier: GPL-2.0-or-later
// Real X events for the plug-in's window, over the test's own connection to the X server.
#include "x_events.h"

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>

#include "x_refusal.h"

namespace {

std::atomic<int> g_retries{0};

Display *OpenRetryingRefusals()
{
    for (int refusals = 0;; ++refusals) {
        Display *display = XOpenDisplay(nullptr);
        if (display != nullptr || refusals == kMaxRefusalsInARow)
            return display;
        g_retries++;
        std::this_thread::sleep_for(kRefusalPause);
    }
}

// The test's connection, the window SDL draws in and the top-level the window manager knows.
struct Target {
    Display *display;
    Window drawing;
    Window top;
};

bool FindTarget(Target *target)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    target->display = TestXConnection();
    if (target->display == nullptr) {
        ADD_FAILURE() << NoTestXConnection();
        return false;
    }
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || info.info.x11.window == 0)
        return false;
    target->drawing = info.info.x11.window;
    target->top = info.info.x11.wmwindow != 0 ? info.info.x11.wmwindow : info.info.x11.window;
    return true;
}

}  // namespace

bool XEventsAvailable()
{
    return DisplayIsX11();
}

Display *TestXConnection()
{
    static Display *const display = OpenRetryingRefusals();
    return display;
}

int TestXConnectionRetries()
{
    return g_retries.load();
}

std::string NoTestXConnection()
{
    return "the test's own X client could not connect to the display, refused " +
           std::to_string(kMaxRefusalsInARow + 1) + " times in a row";
}

void SendClose()
{
    Target t;
    if (!FindTarget(&t))
        return;
    Display *display = t.display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = t.top;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, t.top, False, NoEventMask, &event);
    XFlush(display);
}

void SendKey(unsigned long keysym)
{
    Target t;
    if (!FindTarget(&t))
        return;
    Display *display = t.display;
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = t.drawing;
    event.xkey.root = DefaultRootWindow(display);
    // SDL 2 (under sdl12-compat) reads a release and a press of one key less than 2 ms apart
    // as the key's auto-repeat and drops the press: the events' times lie well apart.
    constexpr Time kApart = 100;
    static Time time = kApart;
    event.xkey.time = time += kApart;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    XSendEvent(display, t.drawing, False, NoEventMask, &event);
    event.xkey.type = KeyRelease;
    event.xkey.time = time += kApart;
    XSendEvent(display, t.drawing, False, NoEventMask, &event);
    XFlush(display);
}

void SendEscape()
{
    SendKey(XK_Escape);
}

void SendExpose()
{
    Target t;
    if (!FindTarget(&t))
        return;
    Display *display = t.display;
    XClearArea(display, t.drawing, 0, 0, 0, 0, True);
    XFlush(display);
}

void MovePointer(int n)
{
    Target t;
    if (!FindTarget(&t))
        return;
    Display *display = t.display;
    for (int i = 0; i < n; ++i)
        XWarpPointer(display, None, t.drawing, 0, 0, 0, 0, i * 7 % 240, i * 13 % 240);
    XFlush(display);
}
