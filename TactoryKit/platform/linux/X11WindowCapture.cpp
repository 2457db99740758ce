/*
 * Captures one window as an RGBA image in its visible size, then fits it to the size asked for.
 * `capture()` works out the rectangle without shadows, reads it from the frame's off-screen
 * pixmap, and if that gives nothing reads the on-screen part of the window and pads it with black.
 * Both routes go through `readPixels()`, which tries a reusable shared-memory segment before a
 * plain XGetImage. The redirection, the segment and the paint wait last from one capture to the
 * next, and X errors are collected by traps because windows can vanish between requests.
 */
#include "X11WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "X11ErrorTrap.h"
#include "X11PaintWait.h"
#include "X11PixelConversion.h"
#include "X11Properties.h"

namespace tactory {

// One shared-memory segment attached to the server, kept for the next capture of the same size or smaller.
struct X11WindowCapture::SharedImage {
    Display* display = nullptr;
    XShmSegmentInfo segment{};
    size_t size = 0;
    bool attached = false;
    // A segment that was never fully attached is cleaned up by the code that tried, so there is
    // nothing to do for it here.
    ~SharedImage() {
        if (!attached) return;
        XShmDetach(display, &segment);
        // Makes the server process the detach before this side lets go of the memory.
        XSync(display, False);
        shmdt(segment.shmaddr);
    }
};

X11WindowCapture::X11WindowCapture(Display* display) : display_(display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    // Naming a window's pixmap needs version 0.2 of the extension, so 0.1 counts as no XComposite.
    hasComposite_ = XCompositeQueryExtension(display_, &eventBase, &errorBase) &&
                    XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    // The extension being present does not prove that memory can be shared; `readPixels()` clears
    // this flag when creating or attaching a segment fails.
    hasSharedMemory_ = XShmQueryExtension(display_);
    frameExtents_ = XInternAtom(display_, "_GTK_FRAME_EXTENTS", False);
    paintWait_ = std::make_unique<X11PaintWait>(display_);
}

// Defined here because the unique_ptr members need the complete SharedImage and X11PaintWait types
// to destroy them.
X11WindowCapture::~X11WindowCapture() = default;

bool X11WindowCapture::canCapture() {
    X11ErrorTrap trap(display_);
    // One pixel of the root window is enough to learn whether the server hands out screen
    // contents.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 1, 1, AllPlanes, ZPixmap);
    bool captured = image != nullptr;
    if (image) XDestroyImage(image);
    return captured && !trap.failed();
}

// `format` is a copy: the caller gives masks and depth, and the pixel size and byte order are
// filled in from the image really received.
std::optional<RGBAImage> X11WindowCapture::readPixels(unsigned long drawable, X11PixelFormat format, int x, int y,
                                                     int width, int height) {
    X11ErrorTrap trap(display_);
    auto convert = [&format](XImage* image) {
        format.bitsPerPixel = image->bits_per_pixel;
        format.littleEndian = image->byte_order == LSBFirst;
        // Other layouts give an empty image, which the code below treats as a failed read.
        if (image->format != ZPixmap || (image->bits_per_pixel != 32 && image->bits_per_pixel != 24 &&
                                         image->bits_per_pixel != 16 && image->bits_per_pixel != 8)) {
            return RGBAImage{};
        }
        return convertX11Pixels(reinterpret_cast<const uint8_t*>(image->data), image->width, image->height,
                                image->bytes_per_line, format);
    };

    if (hasSharedMemory_) {
        // The visual only serves to create the image header; the conversion uses the masks in
        // `format`, which belong to the drawable.
        Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
        XShmSegmentInfo probe{};
        XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(format.depth), ZPixmap, nullptr, &probe,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image) {
            // The header is created without memory to learn the row length first. At 32 bits per
            // pixel, 100 x 50 needs 400 * 50 = 20000 bytes.
            size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
            // A segment is replaced only by a larger one. The old one is released first, so if its
            // replacement fails `shared_` stays empty and XGetImage takes over.
            if (!shared_ || shared_->size < size) {
                shared_.reset();
                auto fresh = std::make_unique<SharedImage>();
                fresh->display = display_;
                fresh->segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
                if (fresh->segment.shmid >= 0) {
                    fresh->segment.shmaddr = static_cast<char*>(shmat(fresh->segment.shmid, nullptr, 0));
                    fresh->segment.readOnly = False;
                    // XShmAttach returns before the server has answered, so a refusal shows only
                    // as an X error in the trap.
                    bool attached = fresh->segment.shmaddr != reinterpret_cast<char*>(-1) &&
                                    XShmAttach(display_, &fresh->segment) && !trap.failed();
                    // Removed at once: the segment goes away with the last detach, even after a crash.
                    shmctl(fresh->segment.shmid, IPC_RMID, nullptr);
                    if (attached) {
                        fresh->size = size;
                        fresh->attached = true;
                        shared_ = std::move(fresh);
                    } else {
                        if (fresh->segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(fresh->segment.shmaddr);
                        // Not tried again by this object, so later captures go straight to
                        // XGetImage.
                        hasSharedMemory_ = false;  // a remote server, for example
                    }
                } else {
                    hasSharedMemory_ = false;
                }
            }
            std::optional<RGBAImage> result;
            if (shared_) {
                // Points the header at the real segment, which may be larger than this image
                // needs.
                image->data = shared_->segment.shmaddr;
                image->obdata = reinterpret_cast<char*>(&shared_->segment);
                if (XShmGetImage(display_, drawable, image, x, y, AllPlanes) && !trap.failed()) result = convert(image);
            }
            // The pixels belong to the shared segment, which outlives this header, so the header
            // lets go of them before it is destroyed.
            image->data = nullptr;
            XDestroyImage(image);
            if (result && result->width > 0) return result;
        }
    }

    XImage* image = XGetImage(display_, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (trap.failed()) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    if (!image) return std::nullopt;
    RGBAImage result = convert(image);
    XDestroyImage(image);
    if (result.width == 0) return std::nullopt;
    return result;
}

// Gives nothing for window 0, for a window that is gone or not viewable, and when neither route
// yields pixels. A width or height of zero or less keeps the captured size.
std::optional<RGBAImage> X11WindowCapture::capture(uint32_t windowID, int pixelWidth, int pixelHeight) {
    if (windowID == 0) return std::nullopt;
    X11ErrorTrap trap(display_);
    Window window = static_cast<Window>(windowID);
    Window root = DefaultRootWindow(display_);

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed()) return std::nullopt;
    if (attributes.map_state != IsViewable) return std::nullopt;

    // The visible part of the window: client-side shadows left out, as in the window list.
    int left = 0, top = 0, width = attributes.width, height = attributes.height;
    // The four values are left, right, top, bottom. An 800 x 600 window with 26, 26, 23, 29 is
    // read from (26, 23) at 748 x 548. Extents that would leave no area are ignored.
    if (auto extents = listProperty(display_, window, frameExtents_); extents.size() == 4) {
        int l = static_cast<int>(extents[0]), r = static_cast<int>(extents[1]);
        int t = static_cast<int>(extents[2]), b = static_cast<int>(extents[3]);
        if (l + r < width && t + b < height) {
            left = l;
            top = t;
            width -= l + r;
            height -= t + b;
        }
    }
    trap.failed();

    auto formatOf = [](const XWindowAttributes& from) {
        X11PixelFormat format;
        format.redMask = from.visual->red_mask;
        format.greenMask = from.visual->green_mask;
        format.blueMask = from.visual->blue_mask;
        format.depth = from.depth;
        return format;
    };
    std::optional<RGBAImage> image;

    // First choice: the window's off-screen contents through XComposite, whole even when covered
    // or partly off screen. The top-level window (the frame under a window manager) is redirected.
    if (hasComposite_) {
        // Done once for all children of the root; a refused request is tried again on the next
        // capture. Automatic mode leaves the server to keep painting the windows on the screen.
        if (!redirected_) {
            XCompositeRedirectSubwindows(display_, root, CompositeRedirectAutomatic);
            redirected_ = !trap.failed();
        }
        // Only direct children of the root are redirected, so the pixmap is the frame's and the
        // client's offset within it has to be looked up.
        Window frame = topLevelWindow(display_, window);
        XWindowAttributes frameAttributes;
        int offsetX = 0, offsetY = 0;
        Window child = 0;
        if (redirected_ && XGetWindowAttributes(display_, frame, &frameAttributes) &&
            XTranslateCoordinates(display_, window, frame, 0, 0, &offsetX, &offsetY, &child) && !trap.failed()) {
            // A pixmap this connection has just started redirecting holds the app's pixels only
            // once the app has repainted.
            paintWait_->awaitOwnPixels(frame, window, std::chrono::milliseconds(500));
            // Named afresh for each capture, because a window gets a new pixmap when it is resized
            // or mapped again.
            Pixmap pixmap = XCompositeNameWindowPixmap(display_, frame);
            if (!trap.failed() && pixmap) {
                // The pixmap includes the frame's border.
                int x = offsetX + left + frameAttributes.border_width;
                // The offset counts from inside the border, while the pixmap starts outside it:
                // offset 30, shadow 23 and border 1 read from row 54.
                int y = offsetY + top + frameAttributes.border_width;
                image = readPixels(pixmap, formatOf(frameAttributes), x, y, width, height);
                // Frees this name for the pixmap, not the window's contents.
                XFreePixmap(display_, pixmap);
                trap.failed();
            }
        }
    }

    // Fallback: what the screen shows of the window. Covered parts show what covers them; parts
    // off screen stay black.
    int destinationX = 0, destinationY = 0;
    int fullWidth = width, fullHeight = height;
    if (!image) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, root, left, top, &rootX, &rootY, &child);
        int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
        int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
        // XGetImage fails for a window rectangle that leaves the screen, so it is clipped first.
        // With `rootX` -100 and width 400 the part from 0 to 300 is read, starting at column
        // `left` + 100, and later placed at column 100.
        int x0 = std::max(rootX, 0), y0 = std::max(rootY, 0);
        int x1 = std::min(rootX + width, screenWidth), y1 = std::min(rootY + height, screenHeight);
        // A window wholly off the screen has nothing to read.
        if (x1 <= x0 || y1 <= y0 || trap.failed()) return std::nullopt;
        image = readPixels(window, formatOf(attributes), left + (x0 - rootX), top + (y0 - rootY), x1 - x0, y1 - y0);
        if (!image) return std::nullopt;
        destinationX = x0 - rootX;
        destinationY = y0 - rootY;
    }
    RGBAImage captured = std::move(*image);

    // Only a clipped read differs in size; the pixmap route asks for the full rectangle.
    if (captured.width != fullWidth || captured.height != fullHeight) {
        // Place the on-screen part within a black image of the whole window.
        RGBAImage whole;
        whole.width = fullWidth;
        whole.height = fullHeight;
        whole.pixels.assign(static_cast<size_t>(fullWidth) * static_cast<size_t>(fullHeight) * 4, 0);
        // The zero fill made the pixels transparent; black areas must be opaque.
        for (size_t i = 3; i < whole.pixels.size(); i += 4) whole.pixels[i] = 255;
        for (int y = 0; y < captured.height && destinationY + y < fullHeight; ++y) {
            int columns = std::min(captured.width, fullWidth - destinationX);
            if (columns <= 0) break;
            std::memcpy(&whole.pixels[(static_cast<size_t>(destinationY + y) * fullWidth + destinationX) * 4],
                        &captured.pixels[static_cast<size_t>(y) * captured.width * 4], static_cast<size_t>(columns) * 4);
        }
        captured = std::move(whole);
    }

    if (pixelWidth > 0 && pixelHeight > 0 && (pixelWidth != captured.width || pixelHeight != captured.height)) {
        // Points are pixels on X11, so this only happens when the window changed size in between.
        RGBAImage scaled;
        scaled.width = pixelWidth;
        scaled.height = pixelHeight;
        scaled.pixels.resize(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4);
        for (int y = 0; y < pixelHeight; ++y) {
            // Nearest-neighbour choice of the source row. Scaling 100 rows to 50 maps row 49 to
            // 98, and since y is below `pixelHeight` the result stays below the source height. The
            // product is 64-bit so that it cannot overflow.
            int sourceY = static_cast<int>(static_cast<int64_t>(y) * captured.height / pixelHeight);
            for (int x = 0; x < pixelWidth; ++x) {
                int sourceX = static_cast<int>(static_cast<int64_t>(x) * captured.width / pixelWidth);
                std::memcpy(&scaled.pixels[(static_cast<size_t>(y) * pixelWidth + x) * 4],
                            &captured.pixels[(static_cast<size_t>(sourceY) * captured.width + sourceX) * 4], 4);
            }
        }
        captured = std::move(scaled);
    }
    return captured;
}

}  // namespace tactory
