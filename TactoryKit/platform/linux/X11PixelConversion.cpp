/*
 * Turns the raw bytes of an X11 image into tightly packed RGBA with 8 bits per channel. The usual
 * 32-bit layout takes a byte shuffle; other layouts are assembled into an integer per pixel and
 * split by the visual's masks, with shifts and widths worked out once per image. At depth 32 the
 * bits outside the colour masks are taken as alpha. Input without area or data gives a default
 * image.
 */
#include "X11PixelConversion.h"

#include <algorithm>

namespace tactory {
namespace {

// The lowest set bit's position: 0xff00 gives 8. Zero returns early because the loop would never
// find a set bit.
int maskShift(unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Length of the run of ones from the lowest set bit: 0xf800 is shifted down by 11 and gives 5.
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
    if (mask == 0 || bits == 0) return 0;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long maximum = (1UL << bits) - 1;
    // Adding half the maximum rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((value * 255 + maximum / 2) / maximum);
}

}  // namespace

RGBAImage convertX11Pixels(const uint8_t* data, int width, int height, int bytesPerLine,
                           const X11PixelFormat& format) {
    RGBAImage image;
    if (width <= 0 || height <= 0 || !data) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);

    // The common case, 32-bit pixels of a 24-bit little-endian visual: a byte shuffle per pixel.
    if (format.bitsPerPixel == 32 && format.littleEndian && format.depth == 24 && format.redMask == 0xff0000 &&
        format.greenMask == 0xff00 && format.blueMask == 0xff) {
        for (int y = 0; y < height; ++y) {
            // Source rows may end in padding, so they advance by `bytesPerLine`; output rows are
            // exactly width * 4.
            const uint8_t* in = data + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
            uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                // In memory a little-endian pixel reads blue, green, red, unused; the unused byte
                // is replaced by opaque alpha.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
        return image;
    }

    const unsigned long colourMasks = format.redMask | format.greenMask | format.blueMask;
    // Depth 32 is handled apart because shifting a 32-bit long by 32 is undefined.
    const unsigned long depthMask = format.depth >= 32 ? 0xffffffffUL : ((1UL << format.depth) - 1);
    const unsigned long alphaMask = format.depth == 32 ? (depthMask & ~colourMasks) : 0;
    const int rs = maskShift(format.redMask), rb = maskBits(format.redMask);
    const int gs = maskShift(format.greenMask), gb = maskBits(format.greenMask);
    const int bs = maskShift(format.blueMask), bb = maskBits(format.blueMask);
    const int as = maskShift(alphaMask), ab = maskBits(alphaMask);
    const int bytesPerPixel = format.bitsPerPixel / 8;

    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
        uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x, out += 4) {
            const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
            unsigned long pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i) {
                // Takes the most significant byte first in either order: little-endian bytes 34 12
                // become 0x1234.
                int index = format.littleEndian ? bytesPerPixel - 1 - i : i;
                pixel = (pixel << 8) | p[index];
            }
            uint8_t r = channel(pixel, format.redMask, rs, rb);
            uint8_t g = channel(pixel, format.greenMask, gs, gb);
            uint8_t b = channel(pixel, format.blueMask, bs, bb);
            uint8_t a = alphaMask ? channel(pixel, alphaMask, as, ab) : 255;
            // Alpha 0 would divide by zero and 255 changes nothing. With alpha 128, a stored 64
            // becomes (16320 + 64) / 128 = 128; the cap at 255 handles a colour larger than its
            // alpha.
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
    }
    return image;
}

}  // namespace tactory
