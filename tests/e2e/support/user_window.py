#!/usr/bin/python3
# The user's own window: a plain X window titled user-window that takes the focus, is raised and
# owns the CLIPBOARD and PRIMARY selections, so a suite sees if anything takes either away.
import ctypes
import ctypes.util
import time

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint, ctypes.c_ulong,
                                                                                           ctypes.c_ulong]
x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 900, 400, 300, 200, 0, 0, 0xdddddd)
x.XStoreName(display, window, b"user-window")
x.XMapRaised(display, window)
for name in (b"PRIMARY", b"CLIPBOARD"):
    x.XSetSelectionOwner(display, x.XInternAtom(display, name, 0), window, 0)
x.XFlush(display)
while True:
    time.sleep(3600)
