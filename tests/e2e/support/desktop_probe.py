# What the user's desktop looks like from outside the apps: where the real pointer is, which X
# window has the keyboard focus, which window the window manager calls active, and who owns the
# CLIPBOARD and PRIMARY selections. Read straight from the X server with Xlib through ctypes, so
# nothing here needs more than the X library itself.
import ctypes
import ctypes.util

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XGetSelectionOwner.restype = ctypes.c_ulong
_xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
_xlib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_xlib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_xlib.XFree.argtypes = [ctypes.c_void_p]
_xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xlib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                               ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_xlib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]


class DesktopProbe:
    def __init__(self, display_name=None):
        self.display = _xlib.XOpenDisplay(display_name.encode() if display_name else None)
        if not self.display:
            raise RuntimeError("the X display cannot be opened")
        self.root = _xlib.XDefaultRootWindow(self.display)
        self.atoms = {name: _xlib.XInternAtom(self.display, name.encode(), 0)
                      for name in ("CLIPBOARD", "PRIMARY", "_NET_ACTIVE_WINDOW")}

    def pointer(self):
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        _xlib.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                            ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return (rx.value, ry.value)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        _xlib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def active_window(self):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = _xlib.XGetWindowProperty(self.display, self.root, self.atoms["_NET_ACTIVE_WINDOW"], 0, 1, 0, 0,
                                          ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
                                          ctypes.byref(remaining), ctypes.byref(data))
        value = None
        if status == 0 and data.value and count.value == 1 and actual_format.value == 32:
            value = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data.value:
            _xlib.XFree(data)
        return value

    def owner(self, selection):
        return _xlib.XGetSelectionOwner(self.display, self.atoms[selection])

    def state(self):
        _xlib.XSync(self.display, 0)
        return {
            "pointer": self.pointer(),
            "focus": self.focus(),
            "active window": self.active_window(),
            "CLIPBOARD owner": self.owner("CLIPBOARD"),
            "PRIMARY owner": self.owner("PRIMARY"),
        }


def keyboard_grabbable(pointer_too=False):
    """Whether another client can grab the keyboard now (XGrabKeyboard answers GrabSuccess), and with
    pointer_too the pointer as well: no one holds either."""
    display = _xlib.XOpenDisplay(None)
    try:
        root = _xlib.XDefaultRootWindow(display)
        keyboard = _xlib.XGrabKeyboard(display, root, 0, 1, 1, 0)
        _xlib.XUngrabKeyboard(display, 0)
        pointer = _xlib.XGrabPointer(display, root, 0, 0, 1, 1, 0, 0, 0) if pointer_too else 0
        if pointer_too:
            _xlib.XUngrabPointer(display, 0)
        return keyboard == 0 and pointer == 0
    finally:
        _xlib.XCloseDisplay(display)
