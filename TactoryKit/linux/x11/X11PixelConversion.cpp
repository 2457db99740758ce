/*
 * Turns raw pixel rows from an X server into 8-bit RGBA with straight alpha. x11PixelFormat first
 * gathers the layout from the connection setup: storage size and padding by depth, colour masks by
 * visual. convertX11Pixels then picks one of two row converters, a fast one for the usual 24-bit
 * layout or a general one driven by the masks, and spreads the rows over the shared pool. The
 * output buffer gets its full size beforehand and each row writes only its own part, so the strips
 * need no lock.
 */
#include "X11PixelConversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "StripPool.h"

namespace tactory {
namespace {

int maskShift(unsigned long mask) {
    // Without this test a zero mask would keep the loop below running for ever.
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts the unbroken run of ones from the lowest set bit: 0x07e0 is shifted by 5 and gives 6.
int maskBits(unsigned long mask) {
    mask >>= maskShift(mask);
    int bits = 0;
    while (mask & 1UL) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

// One channel of a pixel scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask, int shift, int bits) {
    // Zero bits would make the maximum 0 and the division below fail.
    if (mask == 0 || bits == 0) return 0;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long maximum = (1UL << bits) - 1;
    // Half the maximum is added so that the division rounds to nearest. A 5-bit 16 becomes (16 *
    // 255 + 15) / 31 = 132, and 31 becomes 255.
    return static_cast<uint8_t>((value * 255 + maximum / 2) / maximum);
}

// One row of 32-bit BGRX pixels (a 24-bit little-endian visual) as RGBA: four pixels at a time in
// 32-bit lanes, which the plain instruction set shifts and masks without a byte shuffle.
void convertBGRXRow(const uint8_t* in, size_t pixels, uint8_t* out) {
    using Lanes = uint32_t __attribute__((vector_size(16)));
    size_t x = 0;
    for (; x + 4 <= pixels; x += 4, in += 16, out += 16) {
        Lanes bgrx;
        // Copied rather than cast, because a row need not start on a 16-byte boundary.
        std::memcpy(&bgrx, in, sizeof bgrx);
        // Bytes 10 20 30 00 (hex) load as 0x00302010. Red moves down, blue moves up, green stays
        // and alpha is set, giving 0xFF102030, stored as 30 20 10 FF.
        Lanes rgba = ((bgrx >> 16) & 0xff) | (bgrx & 0xff00) | ((bgrx & 0xff) << 16) | 0xff000000u;
        std::memcpy(out, &rgba, sizeof rgba);
    }
    // The up to three pixels left over when the width is not a multiple of four.
    for (; x < pixels; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
    }
}

}  // namespace

size_t X11PixelFormat::rowBytes(int width) const {
    size_t pad = scanlinePad > 0 ? static_cast<size_t>(scanlinePad) : 8;
    size_t bits = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(bitsPerPixel, 0));
    // Rounds the row up to a whole number of pad units: 5 pixels of 24 bits are 120 bits, which
    // pad to 128, or 16 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

std::optional<X11PixelFormat> x11PixelFormat(const xcb_setup_t* setup, uint8_t depth, xcb_visualid_t visual) {
    if (!setup) return std::nullopt;
    X11PixelFormat format;
    format.depth = depth;
    format.littleEndian = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    bool hasLayout = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth != depth) continue;
        // Depth and storage size are separate facts: pixels of depth 24 are commonly stored in 32
        // bits.
        format.bitsPerPixel = formats.data->bits_per_pixel;
        format.scanlinePad = formats.data->scanline_pad;
        hasLayout = true;
    }
    if (!hasLayout) return std::nullopt;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id != visual) continue;
                format.redMask = visuals.data->red_mask;
                format.greenMask = visuals.data->green_mask;
                format.blueMask = visuals.data->blue_mask;
                return format;
            }
        }
    }
    return std::nullopt;
}

RGBAImage convertX11Pixels(const uint8_t* data, int width, int height, int bytesPerLine,
                           const X11PixelFormat& format) {
    RGBAImage image;
    if (width <= 0 || height <= 0 || !data) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // A window's rows are converted in strips on the pool's threads.
    StripPlan plan = planStrips(static_cast<size_t>(height), image.pixels.size());
    // The callbacks refer to locals of this function, so run must not return before every strip is
    // done.
    auto eachRow = [&plan](const std::function<void(size_t)>& convertRow) {
        StripPool::shared().run(plan.count, [&](size_t strip) {
            for (size_t y = plan.first(strip); y < plan.end(strip); ++y) convertRow(y);
        });
    };

    // The common case, 32-bit pixels of a 24-bit little-endian visual: a byte shuffle per pixel.
    if (std::endian::native == std::endian::little && format.bitsPerPixel == 32 && format.littleEndian &&
        format.depth == 24 && format.redMask == 0xff0000 && format.greenMask == 0xff00 && format.blueMask == 0xff) {
        eachRow([&](size_t y) {
            convertBGRXRow(data + y * static_cast<size_t>(bytesPerLine), static_cast<size_t>(width),
                           image.pixels.data() + y * static_cast<size_t>(width) * 4);
        });
        return image;
    }

    const unsigned long colourMasks = format.redMask | format.greenMask | format.blueMask;
    // Depth 32 is handled apart because shifting a 32-bit long by its full width is undefined.
    const unsigned long depthMask = format.depth >= 32 ? 0xffffffffUL : ((1UL << format.depth) - 1);
    // Masks describe only colours, so alpha is taken to be whatever they leave over at depth 32:
    // with colours in 0x00ffffff that is 0xff000000. Other depths get no alpha and come out
    // opaque.
    const unsigned long alphaMask = format.depth == 32 ? (depthMask & ~colourMasks) : 0;
    const int rs = maskShift(format.redMask), rb = maskBits(format.redMask);
    const int gs = maskShift(format.greenMask), gb = maskBits(format.greenMask);
    const int bs = maskShift(format.blueMask), bb = maskBits(format.blueMask);
    const int as = maskShift(alphaMask), ab = maskBits(alphaMask);
    const int bytesPerPixel = format.bitsPerPixel / 8;

    eachRow([&](size_t y) {
        const uint8_t* row = data + y * static_cast<size_t>(bytesPerLine);
        uint8_t* out = image.pixels.data() + y * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x, out += 4) {
            const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
            unsigned long pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i) {
                // The most significant byte is read first, which in little-endian data is the
                // last: 11 22 33 44 (hex) becomes 0x44332211.
                int index = format.littleEndian ? bytesPerPixel - 1 - i : i;
                pixel = (pixel << 8) | p[index];
            }
            uint8_t r = channel(pixel, format.redMask, rs, rb);
            uint8_t g = channel(pixel, format.greenMask, gs, gb);
            uint8_t b = channel(pixel, format.blueMask, bs, bb);
            uint8_t a = alphaMask ? channel(pixel, alphaMask, as, ab) : 255;
            // Alpha 255 needs no change and 0 cannot be divided by. With alpha 128 a stored 64
            // becomes (64 * 255 + 64) / 128 = 128; the cap holds colours larger than their alpha
            // at 255.
            if (a != 255 && a != 0) {
                // Undo the premultiplication of translucent pixels.
                r = static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a));
                g = static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a));
                b = static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a));
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
        }
    });
    return image;
}

}  // namespace tactory
