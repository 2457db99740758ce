#pragma once

// One process-wide Xlib error handler for every connection this process opens. Xlib has a single
// handler for the whole process, so swapping it around a call races with X11 code on other threads;
// instead the handler is installed once and records each error in the slot of the connection it
// came from, which the code that made the requests reads after a sync.

// Xlib's connection type, declared without Xlib's macros.
typedef struct _XDisplay Display;

namespace tactory {

// Catches the errors of the requests made on `display` while it lives; `failed()` syncs and tells
// whether any of them failed since the trap began or `failed()` was last asked. Errors of a
// connection that has been trapped once stay recorded (never fatal) until `forgetX11Errors`.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
    bool failed();

private:
    Display* display_;
};

// Stops recording the connection's errors; called before the connection is closed.
void forgetX11Errors(Display* display);

}  // namespace tactory
