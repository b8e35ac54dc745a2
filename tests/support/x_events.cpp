// SPDX-License-Identifier: GPL-2.0-or-later
// Real X events for the plug-in's window, over the test's own connection to the X server.
#include "x_events.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace {

Display *TestDisplay()
{
    static Display *display = XOpenDisplay(nullptr);
    return display;
}

// The window SDL draws in and the top-level that the window manager knows.
bool PluginWindows(Window *drawing, Window *top)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11)
        return false;
    *drawing = info.info.x11.window;
    *top = info.info.x11.wmwindow != 0 ? info.info.x11.wmwindow : info.info.x11.window;
    return *drawing != 0;
}

}  // namespace

bool XEventsAvailable()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::strcmp(driver, "x11") == 0 && TestDisplay() != nullptr;
}

void SendClose()
{
    Display *display = TestDisplay();
    Window drawing;
    Window top;
    if (!PluginWindows(&drawing, &top))
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = top;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, top, False, NoEventMask, &event);
    XFlush(display);
}

void SendKey(unsigned long keysym)
{
    Display *display = TestDisplay();
    Window drawing;
    Window top;
    if (!PluginWindows(&drawing, &top))
        return;
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = drawing;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    XSendEvent(display, drawing, False, NoEventMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, drawing, False, NoEventMask, &event);
    XFlush(display);
}

void SendExpose()
{
    Display *display = TestDisplay();
    Window drawing;
    Window top;
    if (!PluginWindows(&drawing, &top))
        return;
    XClearArea(display, drawing, 0, 0, 0, 0, True);
    XFlush(display);
}

void MovePointer(int n)
{
    Display *display = TestDisplay();
    Window drawing;
    Window top;
    if (!PluginWindows(&drawing, &top))
        return;
    for (int i = 0; i < n; ++i)
        XWarpPointer(display, None, drawing, 0, 0, 0, 0, i * 7 % 240, i * 13 % 240);
    XFlush(display);
}
