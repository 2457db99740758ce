#pragma once

// The capture of one X11 window: its whole content through XComposite (even when covered or partly
// off screen), read through shared memory when the server offers it; else what the screen shows of
// it, through plain XGetImage, placed in a black image of the whole window. The caller holds the
// connection's lock.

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
    // Reads a rectangle of a window or pixmap whose pixels have `format`'s masks and depth:
    // through shared memory when the server offers it, else over the connection.
    std::optional<RGBAImage> readPixels(unsigned long drawable, X11PixelFormat format, int x, int y, int width,
                                        int height);
    struct SharedImage;

    Display* display_;
    unsigned long frameExtents_ = 0;
    bool hasComposite_ = false;
    bool hasSharedMemory_ = false;
    bool redirected_ = false;
    std::unique_ptr<SharedImage> shared_;
    std::unique_ptr<class X11PaintWait> paintWait_;
};

}  // namespace tactory
