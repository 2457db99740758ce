#pragma once

// The capture of one X11 window: its whole content through XComposite (even when covered or partly
// off screen), read through shared memory when the server offers it; else what the screen shows of
// it, placed in a black image of the whole window. The requests go out through XCB in batches: a
// capture of a window that sits straight on the root costs two round trips to the server. The
// caller holds the connection's lock.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform.h"
#include "X11PixelConversion.h"

typedef struct _XDisplay Display;

namespace tactory {

class X11WindowCapture {
public:
    explicit X11WindowCapture(Display* display);
    ~X11WindowCapture();
    X11WindowCapture(const X11WindowCapture&) = delete;
    X11WindowCapture& operator=(const X11WindowCapture&) = delete;

    // The visible part of the window (client-side shadows left out) at `pixelWidth` x
    // `pixelHeight` pixels; absent when the window is gone or not viewable.
    std::optional<RGBAImage> capture(uint32_t windowID, int pixelWidth, int pixelHeight);
    // Whether the screen's pixels can be read at all.
    bool canCapture();

private:
    struct SharedImage;
    std::optional<RGBAImage> readWindow(uint32_t windowID);
    // Reads a rectangle of `drawable`, whose pixels are of `depth` on `visual`: through shared
    // memory when the server offers it, else over the connection. With `namedFrame`, the drawable
    // is first made the redirected frame's off-screen pixmap, and freed after.
    std::optional<RGBAImage> readPixels(uint32_t drawable, uint32_t namedFrame, uint8_t depth, uint32_t visual, int x,
                                        int y, int width, int height);
    // The segment for an image of `size` bytes, attached in the same batch as the read that uses it.
    SharedImage* sharedImage(size_t size, xcb_void_cookie_t& attach);

    Display* display_;
    xcb_connection_t* connection_;
    uint32_t root_;
    uint32_t frameExtents_ = 0;
    bool hasComposite_ = false;
    bool hasSharedMemory_ = false;
    bool redirected_ = false;
    std::unique_ptr<SharedImage> shared_;
    std::unique_ptr<class X11PaintWait> paintWait_;
};

}  // namespace tactory
