# SPDX-License-Identifier: GPL-2.0-or-later
"""The few X11 requests the tests make themselves, through libX11 and libXtst: finding a window
by its exact name (at the top or in a window manager's frame), its map state, the input focus,
a text property, pointer motion through XTEST, a window manager's close request and a plain
window that covers another."""

import ctypes
import ctypes.util
import time

_WINDOW = ctypes.c_ulong
_ATOM = ctypes.c_ulong
_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _WINDOW), ("message_type", _ATOM),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", _WINDOW), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


_IS_VIEWABLE = 2
_CW_BACK_PIXEL = 1 << 1
_CW_OVERRIDE_REDIRECT = 1 << 9
_COPY_FROM_PARENT = 0
_ANY_PROPERTY_TYPE = 0
_LONGEST_PROPERTY = 1 << 16  # in 32-bit units: far more than any text read here


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _load(name):
    path = ctypes.util.find_library(name) or "lib%s.so.6" % name
    return ctypes.CDLL(path)


_x = _load("X11")
_xtst = _load("Xtst")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = _WINDOW
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XQueryTree.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.POINTER(_WINDOW), ctypes.POINTER(_WINDOW),
                          ctypes.POINTER(ctypes.POINTER(_WINDOW)), ctypes.POINTER(ctypes.c_uint)]
_x.XFetchName.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.POINTER(ctypes.c_char_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XGetGeometry.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.POINTER(_WINDOW)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
_x.XInternAtom.restype = _ATOM
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XSendEvent.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XQueryPointer.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.POINTER(_WINDOW), ctypes.POINTER(_WINDOW)] + \
    [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
_x.XSetErrorHandler.restype = ctypes.c_void_p
_x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.POINTER(_WindowAttributes)]
_x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(_WINDOW), ctypes.POINTER(ctypes.c_int)]
_x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, _WINDOW, _WINDOW, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(_WINDOW)]
_x.XGetWindowProperty.argtypes = [ctypes.c_void_p, _WINDOW, _ATOM, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                  _ATOM, ctypes.POINTER(_ATOM), ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_void_p)]
_x.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x.XWhitePixel.restype = ctypes.c_ulong
_x.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XCreateWindow.restype = _WINDOW
_x.XCreateWindow.argtypes = [ctypes.c_void_p, _WINDOW, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                             ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                             ctypes.c_void_p]
_x.XMapRaised.argtypes = [ctypes.c_void_p, _WINDOW]
_x.XDestroyWindow.argtypes = [ctypes.c_void_p, _WINDOW]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

# A window may go between listing and asking about it; its errors are not the test's faults.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))


class Display:
    def __init__(self, name):
        self._d = _x.XOpenDisplay(name.encode())
        if not self._d:
            raise RuntimeError("cannot open display %s" % name)
        self.root = _x.XDefaultRootWindow(self._d)

    def close(self):
        if self._d:
            _x.XCloseDisplay(self._d)
            self._d = None

    def children(self, window):
        root, parent = _WINDOW(), _WINDOW()
        kids = ctypes.POINTER(_WINDOW)()
        n = ctypes.c_uint()
        if not _x.XQueryTree(self._d, window, ctypes.byref(root), ctypes.byref(parent),
                             ctypes.byref(kids), ctypes.byref(n)):
            return []
        result = [kids[i] for i in range(n.value)]
        if kids:
            _x.XFree(kids)
        return result

    def name(self, window):
        text = ctypes.c_char_p()
        if not _x.XFetchName(self._d, window, ctypes.byref(text)) or not text.value:
            return None
        value = text.value.decode("latin-1")
        _x.XFree(text)
        return value

    def geometry(self, window):
        """(x, y, width, height, depth), or None when the window is gone."""
        root = _WINDOW()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _x.XGetGeometry(self._d, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                               ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            return None
        return x.value, y.value, w.value, h.value, depth.value

    def top_levels_named(self, name):
        return self.top_levels(lambda n: n == name)

    def top_levels(self, named):
        """The windows whose name passes named(), at the top or one level down: a window manager
        puts each client's top-level window into a frame of its own."""
        found = []
        for top in self.children(self.root):
            name = self.name(top)
            if name is not None:
                if named(name):
                    found.append(top)
                continue
            found += [w for w in self.children(top) if (self.name(w) or None) is not None and named(self.name(w))]
        return found

    def viewable(self, window):
        """The window and all its ancestors mapped."""
        attributes = _WindowAttributes()
        if not _x.XGetWindowAttributes(self._d, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == _IS_VIEWABLE

    def focus(self):
        window, revert = _WINDOW(), ctypes.c_int()
        _x.XGetInputFocus(self._d, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def on_root(self, window):
        """The window's top-left corner in root coordinates."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), _WINDOW()
        _x.XTranslateCoordinates(self._d, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(child))
        return x.value, y.value

    def wm_running(self):
        """An EWMH window manager has announced itself on the root window."""
        atom = _x.XInternAtom(self._d, b"_NET_SUPPORTING_WM_CHECK", 0)
        kind, fmt = _ATOM(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x.XGetWindowProperty(self._d, self.root, atom, 0, 1, 0, _ANY_PROPERTY_TYPE, ctypes.byref(kind),
                                 ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                 ctypes.byref(data)) != 0:
            return False
        if data:
            _x.XFree(data)
        return count.value > 0

    def text_property(self, window, name):
        """The window's property of that name as UTF-8 text; None when it has none."""
        atom = _x.XInternAtom(self._d, name.encode(), 0)
        kind, fmt = _ATOM(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x.XGetWindowProperty(self._d, window, atom, 0, _LONGEST_PROPERTY, 0, _ANY_PROPERTY_TYPE,
                                 ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                 ctypes.byref(data)) != 0 or not data:
            return None
        try:
            if fmt.value != 8:
                return None
            return ctypes.string_at(data, count.value).decode("utf-8", errors="replace")
        finally:
            _x.XFree(data)

    def cover(self, x, y, width, height):
        """Maps a white window over that part of the screen, above everything, past the window
        manager; gives it for uncover()."""
        attributes = _SetWindowAttributes()
        attributes.background_pixel = _x.XWhitePixel(self._d, _x.XDefaultScreen(self._d))
        attributes.override_redirect = 1
        window = _x.XCreateWindow(self._d, self.root, x, y, width, height, 0, _COPY_FROM_PARENT,
                                  _COPY_FROM_PARENT, None, _CW_BACK_PIXEL | _CW_OVERRIDE_REDIRECT,
                                  ctypes.byref(attributes))
        _x.XMapRaised(self._d, window)
        _x.XSync(self._d, 0)
        return window

    def uncover(self, window):
        _x.XDestroyWindow(self._d, window)
        _x.XSync(self._d, 0)

    def pointer_child(self):
        """The top-level window under the pointer (0 for none)."""
        root, child = _WINDOW(), _WINDOW()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        _x.XQueryPointer(self._d, self.root, ctypes.byref(root), ctypes.byref(child),
                         *[ctypes.byref(i) for i in ints], ctypes.byref(mask))
        return child.value

    def move_pointer(self, points, count, rate=None, sync_every=100):
        """Moves the pointer count times, cycling through the root-window points, at most rate
        motions a second (as fast as the server takes them without a rate)."""
        start = time.monotonic()
        for i in range(count):
            x, y = points[i % len(points)]
            _xtst.XTestFakeMotionEvent(self._d, -1, x, y, 0)
            if i % sync_every == sync_every - 1:
                _x.XSync(self._d, 0)
                if rate:
                    ahead = start + (i + 1) / rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
        _x.XSync(self._d, 0)

    def send_close(self, window):
        """The close button of a window manager: WM_PROTOCOLS carrying WM_DELETE_WINDOW."""
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = _x.XInternAtom(self._d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _x.XInternAtom(self._d, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        _x.XSendEvent(self._d, window, 0, _NO_EVENT_MASK, ctypes.byref(event))
        _x.XSync(self._d, 0)
