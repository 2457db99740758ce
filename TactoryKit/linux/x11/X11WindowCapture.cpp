#include "X11WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

#include "X11ErrorTrap.h"
#include "X11PaintWait.h"
#include "X11PixelConversion.h"
#include "XcbReplies.h"

namespace tactory {
namespace {

// How far up the tree a window's frame is looked for.
constexpr int maximumTreeDepth = 64;

// What the capture needs to know of one window: its state and visual, its size and border, where
// it sits in its parent, and its parent.
struct WindowFacts {
    XcbReply<xcb_get_window_attributes_reply_t> attributes;
    XcbReply<xcb_get_geometry_reply_t> geometry;
    XcbReply<xcb_query_tree_reply_t> tree;
};

struct WindowRequests {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_query_tree_cookie_t tree;

    WindowRequests(xcb_connection_t* connection, uint32_t window)
        : attributes(xcb_get_window_attributes(connection, window)),
          geometry(xcb_get_geometry(connection, window)),
          tree(xcb_query_tree(connection, window)) {}

    WindowFacts replies(xcb_connection_t* connection) {
        WindowFacts facts;
        facts.attributes = xcbReply(connection, xcb_get_window_attributes_reply, attributes);
        facts.geometry = xcbReply(connection, xcb_get_geometry_reply, geometry);
        facts.tree = xcbReply(connection, xcb_query_tree_reply, tree);
        return facts;
    }
};

}  // namespace

// One shared-memory segment attached to the server, kept for the next capture of the same size or smaller.
struct X11WindowCapture::SharedImage {
    xcb_connection_t* connection = nullptr;
    uint32_t segment = 0;
    uint8_t* address = nullptr;
    size_t size = 0;
    int unremovedID = -1;  // until the server has attached it
    // Removed once the server holds it: the segment goes away with the last detach, even after a crash.
    void remove() {
        if (unremovedID >= 0) shmctl(unremovedID, IPC_RMID, nullptr);
        unremovedID = -1;
    }
    ~SharedImage() {
        remove();
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
        shmdt(address);
    }
};

X11WindowCapture::X11WindowCapture(Display* display)
    : display_(display), connection_(xcbConnection(display)), root_(static_cast<uint32_t>(DefaultRootWindow(display))) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    hasComposite_ = XCompositeQueryExtension(display_, &eventBase, &errorBase) &&
                    XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    hasSharedMemory_ = XShmQueryExtension(display_);
    frameExtents_ = static_cast<uint32_t>(XInternAtom(display_, "_GTK_FRAME_EXTENTS", False));
    paintWait_ = std::make_unique<X11PaintWait>(display_);
}

X11WindowCapture::~X11WindowCapture() = default;

bool X11WindowCapture::canCapture() {
    auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, 1, 1, ~0u);
    bool captured = xcbReply(connection_, xcb_get_image_reply, cookie) != nullptr;
    noticeXcbBreak(display_, connection_);
    return captured;
}

X11WindowCapture::SharedImage* X11WindowCapture::sharedImage(size_t size, xcb_void_cookie_t& attach) {
    attach.sequence = 0;
    if (!hasSharedMemory_) return nullptr;
    if (shared_ && shared_->size >= size) return shared_.get();
    shared_.reset();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        hasSharedMemory_ = false;
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        hasSharedMemory_ = false;
        return nullptr;
    }
    auto fresh = std::make_unique<SharedImage>();
    fresh->connection = connection_;
    fresh->segment = xcb_generate_id(connection_);
    fresh->address = static_cast<uint8_t*>(address);
    fresh->size = size;
    fresh->unremovedID = id;
    attach = xcb_shm_attach_checked(connection_, fresh->segment, static_cast<uint32_t>(id), 0);
    shared_ = std::move(fresh);
    return shared_.get();
}

std::optional<RGBAImage> X11WindowCapture::readPixels(uint32_t drawable, uint32_t namedFrame, uint8_t depth,
                                                     uint32_t visual, int x, int y, int width, int height) {
    auto format = x11PixelFormat(xcb_get_setup(connection_), depth, visual);
    if (!format || width <= 0 || height <= 0 || width > 32767 || height > 32767) return std::nullopt;
    if (format->bitsPerPixel != 32 && format->bitsPerPixel != 24 && format->bitsPerPixel != 16 &&
        format->bitsPerPixel != 8) {
        return std::nullopt;
    }
    size_t rowBytes = format->rowBytes(width);
    size_t size = rowBytes * static_cast<size_t>(height);
    auto x16 = static_cast<int16_t>(x), y16 = static_cast<int16_t>(y);
    auto width16 = static_cast<uint16_t>(width), height16 = static_cast<uint16_t>(height);

    // One batch: the pixmap named, the pixels read, the pixmap freed.
    xcb_void_cookie_t named{0};
    if (namedFrame) {
        drawable = xcb_generate_id(connection_);
        named = xcb_composite_name_window_pixmap_checked(connection_, namedFrame, drawable);
    }
    auto freePixmap = [&] {
        if (!namedFrame) return;
        xcb_discard_reply(connection_, xcb_free_pixmap_checked(connection_, drawable).sequence);
        namedFrame = 0;
    };
    auto convert = [&](const uint8_t* data) -> std::optional<RGBAImage> {
        RGBAImage image = convertX11Pixels(data, width, height, static_cast<int>(rowBytes), *format);
        if (image.width == 0) return std::nullopt;
        return image;
    };
    std::optional<RGBAImage> result;

    xcb_void_cookie_t attach{0};
    if (SharedImage* shared = sharedImage(size, attach)) {
        auto cookie = xcb_shm_get_image(connection_, drawable, x16, y16, width16, height16, ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, shared->segment, 0);
        auto reply = xcbReply(connection_, xcb_shm_get_image_reply, cookie);
        if (attach.sequence) {
            xcb_generic_error_t* error = xcb_request_check(connection_, attach);
            shared->remove();
            if (error) {
                std::free(error);
                shared_.reset();
                hasSharedMemory_ = false;  // a remote server, for example
                reply.reset();
            }
        }
        if (reply && reply->depth == depth && reply->size >= size) result = convert(shared->address);
    }
    if (named.sequence) {
        // Answered already: the read came after it.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, named)) {
            std::free(error);
            return std::nullopt;
        }
        named.sequence = 0;
    }
    if (!result) {
        auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x16, y16, width16, height16, ~0u);
        freePixmap();
        auto reply = xcbReply(connection_, xcb_get_image_reply, cookie);
        if (reply && reply->depth == depth && static_cast<size_t>(xcb_get_image_data_length(reply.get())) >= size) {
            result = convert(xcb_get_image_data(reply.get()));
        }
    }
    freePixmap();
    return result;
}

std::optional<RGBAImage> X11WindowCapture::readWindow(uint32_t window) {
    // First batch: the window and its frame extents.
    WindowRequests windowRequests(connection_, window);
    auto extentsCookie = requestProperty(connection_, window, frameExtents_);
    WindowFacts facts = windowRequests.replies(connection_);
    auto extents = propertyItems(xcbReply(connection_, xcb_get_property_reply, extentsCookie).get());
    if (!facts.attributes || !facts.geometry) return std::nullopt;
    if (facts.attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;

    // The visible part of the window: client-side shadows left out, as in the window list.
    int left = 0, top = 0, width = facts.geometry->width, height = facts.geometry->height;
    if (extents.size() == 4) {
        int l = static_cast<int>(extents[0]), r = static_cast<int>(extents[1]);
        int t = static_cast<int>(extents[2]), b = static_cast<int>(extents[3]);
        if (l >= 0 && r >= 0 && t >= 0 && b >= 0 && l + r < width && t + b < height) {
            left = l;
            top = t;
            width -= l + r;
            height -= t + b;
        }
    }

    // First choice: the window's off-screen contents through XComposite, whole even when covered
    // or partly off screen. The top-level window (the frame under a window manager) is redirected.
    if (hasComposite_) {
        if (!redirected_) {
            X11ErrorTrap trap(display_);
            XCompositeRedirectSubwindows(display_, DefaultRootWindow(display_), CompositeRedirectAutomatic);
            redirected_ = !trap.failed();
        }
        // The frame: the ancestor whose parent is the root. Each step up asks for the facts of the
        // parent together with its own parent, and where the window sits in it, so the step that
        // reaches the root has all it needs.
        uint32_t frame = window;
        WindowFacts frameFacts;
        int offsetX = 0, offsetY = 0;
        bool found = facts.tree != nullptr;
        uint32_t parent = facts.tree ? facts.tree->parent : 0;
        for (int depth = 0; found && parent != root_ && parent != 0 && depth < maximumTreeDepth; ++depth) {
            WindowRequests parentRequests(connection_, parent);
            auto translateCookie = xcb_translate_coordinates(connection_, window, parent, 0, 0);
            frameFacts = parentRequests.replies(connection_);
            auto translated = xcbReply(connection_, xcb_translate_coordinates_reply, translateCookie);
            if (!frameFacts.tree || !frameFacts.attributes || !frameFacts.geometry || !translated) {
                found = false;
                break;
            }
            frame = parent;
            offsetX = translated->dst_x;
            offsetY = translated->dst_y;
            parent = frameFacts.tree->parent;
        }
        if (found && parent != root_ && parent != 0) found = false;  // deeper than any real tree
        const WindowFacts& outer = frame == window ? facts : frameFacts;
        if (redirected_ && found) {
            // A pixmap this connection has just started redirecting holds the app's pixels only
            // once the app has repainted.
            XRectangle inFrame{static_cast<short>(offsetX), static_cast<short>(offsetY), facts.geometry->width,
                               facts.geometry->height};
            paintWait_->awaitOwnPixels(frame, window, inFrame, std::chrono::milliseconds(500));
            // The pixmap includes the frame's border.
            int border = outer.geometry->border_width;
            auto image = readPixels(0, frame, outer.geometry->depth, outer.attributes->visual, offsetX + left + border,
                                    offsetY + top + border, width, height);
            if (image) return image;
        }
    }

    // Fallback: what the screen shows of the window. Covered parts show what covers them; parts
    // off screen stay black.
    auto translateCookie = xcb_translate_coordinates(connection_, window, root_, static_cast<int16_t>(left),
                                                     static_cast<int16_t>(top));
    auto translated = xcbReply(connection_, xcb_translate_coordinates_reply, translateCookie);
    if (!translated) return std::nullopt;
    int rootX = translated->dst_x, rootY = translated->dst_y;
    int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    int x0 = std::max(rootX, 0), y0 = std::max(rootY, 0);
    int x1 = std::min(rootX + width, screenWidth), y1 = std::min(rootY + height, screenHeight);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    auto image = readPixels(window, 0, facts.geometry->depth, facts.attributes->visual, left + (x0 - rootX),
                            top + (y0 - rootY), x1 - x0, y1 - y0);
    if (!image) return std::nullopt;
    if (image->width == width && image->height == height) return image;

    // Place the on-screen part within a black image of the whole window.
    int destinationX = x0 - rootX, destinationY = y0 - rootY;
    RGBAImage whole;
    whole.width = width;
    whole.height = height;
    whole.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (size_t i = 3; i < whole.pixels.size(); i += 4) whole.pixels[i] = 255;
    for (int y = 0; y < image->height && destinationY + y < height; ++y) {
        int columns = std::min(image->width, width - destinationX);
        if (columns <= 0) break;
        std::memcpy(&whole.pixels[(static_cast<size_t>(destinationY + y) * width + destinationX) * 4],
                    &image->pixels[static_cast<size_t>(y) * image->width * 4], static_cast<size_t>(columns) * 4);
    }
    return whole;
}

std::optional<RGBAImage> X11WindowCapture::capture(uint32_t windowID, int pixelWidth, int pixelHeight) {
    if (windowID == 0) return std::nullopt;
    auto image = readWindow(windowID);
    noticeXcbBreak(display_, connection_);
    if (!image) return std::nullopt;
    RGBAImage captured = std::move(*image);

    if (pixelWidth > 0 && pixelHeight > 0 && (pixelWidth != captured.width || pixelHeight != captured.height)) {
        // Points are pixels on X11, so this only happens when the window changed size in between.
        RGBAImage scaled;
        scaled.width = pixelWidth;
        scaled.height = pixelHeight;
        scaled.pixels.resize(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4);
        for (int y = 0; y < pixelHeight; ++y) {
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
