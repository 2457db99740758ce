#pragma once

// X server pixels to straight RGBA: the colour layout of an image read from a window or pixmap,
// and the conversion of its rows.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

#include "Platform.h"

namespace tactory {

// The colour layout of captured pixels: masks from the window's visual, since images read from
// a pixmap carry none of their own.
struct X11PixelFormat {
    unsigned long redMask = 0;
    unsigned long greenMask = 0;
    unsigned long blueMask = 0;
    int depth = 24;
    int bitsPerPixel = 32;
    bool littleEndian = true;
    int scanlinePad = 32;  // rows are padded to a multiple of this many bits

    size_t rowBytes(int width) const;
};

// The layout of the server's images of `depth` on `visual`, from the connection's setup; absent for
// a depth or visual the server does not have.
std::optional<X11PixelFormat> x11PixelFormat(const xcb_setup_t* setup, uint8_t depth, xcb_visualid_t visual);

// Converts `height` rows of `bytesPerLine` bytes of X pixels to straight RGBA. Depth 32 carries
// premultiplied alpha in the bits outside the colour masks; other depths are opaque.
RGBAImage convertX11Pixels(const uint8_t* data, int width, int height, int bytesPerLine,
                           const X11PixelFormat& format);

}  // namespace tactory
