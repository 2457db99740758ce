# Sourced by the suites that check the user's side of the desktop; needs session_pids from
# scripts/headless-session.sh.
#   user_window       opens the user's window (see below) and waits until it is active
# The user's own window: a plain X window that takes the focus and keeps it, with a selection of its
# own, so the suite sees if anything takes either away.
user_window() {
  /usr/bin/python3 - <<'PY' &
import ctypes, ctypes.util, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XInternAtom.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 900, 400, 300, 200, 0, 0, 0xdddddd)
x.XStoreName(d, w, b"user-window")
x.XMapRaised(d, w)
for name in (b"PRIMARY", b"CLIPBOARD"):
    x.XSetSelectionOwner(d, x.XInternAtom(d, name, 0), w, 0)
x.XFlush(d)
while True:
    time.sleep(3600)
PY
  session_pids+=("$!")
  session_wait_for_title user-window
  # The window manager gives the newest window the focus; the suite starts once it has it.
  local i active user
  for i in $(seq 1 50); do
    # Both outputs are read whole before they are compared.
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null || true)
    user=$(xwininfo -name user-window 2>/dev/null | awk '/Window id:/ && !found { print $4; found = 1 }' || true)
    [ -n "$user" ] && [[ $active == *"$user"* ]] && return 0
    sleep 0.1
  done
}

