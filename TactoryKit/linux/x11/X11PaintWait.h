#pragma once

// A window's off-screen contents are only its own once it has painted into them. When a connection
// starts redirecting the windows (the first capture of a process), the server gives each window a
// fresh pixmap that holds whatever was on the screen there, another window's pixels or nothing,
// until the app repaints. So before the first read of a window's pixmap, the app is asked to
// repaint (an Expose of its whole window, which changes nothing on screen) and the read waits until
// the repaint has arrived: every pixel of the app's window has been painted since (XDamage reports
// each painted rectangle), or no paint has come for a while after the first, or a bounded time has
// passed. An app that animates paints its whole window once and then keeps painting a part of it:
// the whole paint ends the wait, not a quiet moment that never comes.

#include <X11/Xlib.h>

#include <chrono>
#include <set>

namespace tactory {

class X11PaintWait {
public:
    explicit X11PaintWait(Display* display);

    // Before the first read of `frame`'s pixmap on this connection: makes `client` repaint and
    // waits for the paint, at most `limit` (an app that does not answer costs that once). `inFrame`
    // is the client's rectangle in the frame's coordinates. Later calls for the same frame return
    // at once, since the redirected pixmap then follows the app.
    void awaitOwnPixels(Window frame, Window client, XRectangle inFrame, std::chrono::milliseconds limit);

private:
    Display* display_;
    bool available_ = false;
    int eventBase_ = 0;
    std::set<Window> painted_;
};

}  // namespace tactory
