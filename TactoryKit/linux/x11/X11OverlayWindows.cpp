/*
 * Keeps a list of overlays whose ids are their positions plus one, and mirrors each into a 32-bit
 * X window. Nearly every public call enters through find or open, which notice a new connection by
 * its generation number and rebuild the visual, colormap and windows before the call goes on.
 * Size, image, opacity and visibility live in the Overlay entry rather than only on the server,
 * which is what makes that rebuild possible. All drawing goes through upload, which chooses
 * between blending and cutting the window to shape each time it runs. Server errors are caught by
 * traps, so a window that vanishes midway makes a step fail without ending the process.
 */
#include "X11OverlayWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>

#include "X11ErrorTrap.h"

namespace tactory {
namespace {

// Pixels at least this opaque belong to a shaped window.
constexpr uint32_t shapeAlphaThreshold = 128;

// Written as a negated comparison so that NaN, which fails every comparison, also gives 1.
// Fractions round up, 12.2 to 13, so the window is not smaller than asked unless the 4096 cap
// applies.
int clampedDimension(double points) {
    if (!(points >= 1)) return 1;
    return static_cast<int>(std::min(std::ceil(points), 4096.0));
}

// The value is bounded before rounding and narrowing, since converting a huge or non-finite double
// to int has no defined result.
int clampedCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -1e6, 1e6)));
}

// The pixels as shown: scaled by the opacity (premultiplied, so every channel), and for a shaped
// window made opaque again (alpha dropped, colours un-premultiplied).
std::vector<uint32_t> shownPixels(const ARGBImage& image, double opacity, bool shaped) {
    std::vector<uint32_t> pixels = image.pixels;
    // Opacity plays no part in the shaped case: without blending a pixel is either there or not.
    if (shaped) {
        for (uint32_t& p : pixels) {
            uint32_t a = p >> 24;
            if (a == 0) {
                p = 0;
                continue;
            }
            // For alpha 128 and a stored channel of 64 this gives 64 * 255 / 128 = 127. The cap
            // covers pixels whose colour exceeds their alpha, which would otherwise spill into the
            // next channel.
            auto channel = [&](int shift) { return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a); };
            p = 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    } else if (opacity < 1) {
        // Opacity becomes a factor from 0 to 256, so that dividing by 256 is a plain shift; 0.5
        // becomes 128.
        uint32_t k = static_cast<uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
        for (uint32_t& p : pixels) {
            // Two channels are scaled per multiplication. Each has 16 bits of room and 255 * 256
            // still fits, so neither disturbs the other. With k = 128, 0x80402010 yields rb
            // 0x00200008 and ag 0x40001000, together 0x40201008.
            uint32_t rb = ((p & 0x00FF00FFu) * k >> 8) & 0x00FF00FFu;
            uint32_t ag = (((p >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
            p = ag | rb;
        }
    }
    return pixels;
}

}  // namespace

X11OverlayWindows::X11OverlayWindows(std::optional<std::string> displayName, std::string missingProblem)
    : connection_(std::move(displayName), std::move(missingProblem), [this] { freeResources(); }) {}

X11OverlayWindows::~X11OverlayWindows() = default;

// Handed to the connection as its callback. The windows' ids are zeroed but the overlay entries
// stay, so their ids remain valid and prepare can build new windows from them. Clearing display_
// makes a second call do nothing on the server.
void X11OverlayWindows::freeResources() {
    if (display_) {
        for (auto& overlay : overlays_) {
            if (overlay.window) XDestroyWindow(display_, overlay.window);
            overlay.window = 0;
        }
        if (gc_) XFreeGC(display_, static_cast<GC>(gc_));
        if (colormap_) XFreeColormap(display_, colormap_);
    }
    gc_ = nullptr;
    colormap_ = 0;
    visual_ = nullptr;
    display_ = nullptr;
    usable_ = false;
}

bool X11OverlayWindows::open() {
    Display* display = connection_.get();
    if (!display) return false;
    // A failed preparation is remembered too: a display without a suitable visual is not tried
    // again until the connection is a new one.
    if (connection_.generation() == generation_) return usable_;
    // Stored before prepare runs, because prepare reaches open again through upload and
    // supportsTranslucency. With the old number still in place that inner call would start
    // preparing once more.
    generation_ = connection_.generation();
    display_ = display;
    usable_ = prepare();
    return usable_;
}

bool X11OverlayWindows::prepare() {
    int screen = DefaultScreen(display_);
    XVisualInfo info;
    if (!XMatchVisualInfo(display_, screen, 32, TrueColor, &info)) return false;
    visual_ = info.visual;
    // A window whose visual differs from its parent's needs a colormap made for that visual;
    // inheriting the root's would be a BadMatch error.
    colormap_ = XCreateColormap(display_, RootWindow(display_, screen), info.visual, AllocNone);
    // A compositing manager owns the selection named after its screen, _NET_WM_CM_S0 for screen 0.
    std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    compositorSelection_ = XInternAtom(display_, selection.c_str(), False);
    // Set ahead of the loop for the nested open calls, which return this value; if it were false,
    // upload would take the display for one without a compositor.
    usable_ = true;
    // Overlays made on a connection that broke are made again, as they were.
    for (auto& overlay : overlays_) {
        // A new window has not been cut yet, so the state remembered from the old one no longer
        // holds.
        overlay.shaped.reset();
        if (!makeWindow(overlay)) continue;
        upload(overlay);
        if (overlay.visible) XMapRaised(display_, overlay.window);
    }
    XFlush(display_);
    return !connection_.lost();
}

X11OverlayWindows::Overlay* X11OverlayWindows::find(uint32_t overlay) {
    // The range is checked first, so an unknown id does not open a connection. open comes before
    // the window is read because it may replace it. The returned pointer holds until create grows
    // the vector.
    if (overlay == 0 || overlay > overlays_.size() || !open()) return nullptr;
    Overlay* found = &overlays_[overlay - 1];
    return found->window ? found : nullptr;
}

std::optional<uint32_t> X11OverlayWindows::create(Size size) {
    if (!open()) return std::nullopt;
    Overlay overlay;
    overlay.width = clampedDimension(size.width);
    overlay.height = clampedDimension(size.height);
    // The entry is added only once its window exists, so a failure uses up no id. Ids start at 1,
    // and as entries are not removed they stay stable.
    if (!makeWindow(overlay)) return std::nullopt;
    overlays_.push_back(std::move(overlay));
    return static_cast<uint32_t>(overlays_.size());
}

bool X11OverlayWindows::makeWindow(Overlay& overlay) {
    X11ErrorTrap trap(display_);
    int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    // The border pixel must be given even with no border: the default copies the parent's border
    // pixmap, which is an error when the depths differ. Background 0 is fully transparent in this
    // visual.
    attributes.border_pixel = 0;
    attributes.colormap = colormap_;
    attributes.event_mask = ExposureMask;
    overlay.window = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(overlay.width),
                                   static_cast<unsigned>(overlay.height), 0, 32, InputOutput,
                                   static_cast<Visual*>(visual_),
                                   CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask,
                                   &attributes);
    // No input region: pointer events go to whatever lies below.
    XShapeCombineRectangles(display_, overlay.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XStoreName(display_, overlay.window, "tactory-cursor");
    XClassHint hint{const_cast<char*>("tactory-cursor"), const_cast<char*>("Tactory")};
    XSetClassHint(display_, overlay.window, &hint);
    // A drag icon to compositing managers: no shadow, no fading of its own.
    Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
    Atom dnd = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DND", False);
    // For 32-bit properties Xlib reads an array of long, which is why an Atom can be passed
    // directly.
    XChangeProperty(display_, overlay.window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dnd), 1);
    // A graphics context fits only drawables of the same root and depth, so it is made on the
    // first overlay window and shared by the later ones.
    if (!gc_) gc_ = XCreateGC(display_, overlay.window, 0, nullptr);
    // XCreateWindow returns an id without waiting for the server, so a nonzero window proves
    // nothing until failed() has synced.
    if (trap.failed() || connection_.lost()) {
        if (overlay.window) XDestroyWindow(display_, overlay.window);
        overlay.window = 0;
        return false;
    }
    return true;
}

bool X11OverlayWindows::supportsTranslucency() {
    if (!open()) return false;
    // Asked afresh each time, since a compositing manager can start or quit while the overlays
    // live.
    return XGetSelectionOwner(display_, compositorSelection_) != None;
}

void X11OverlayWindows::upload(Overlay& overlay) {
    // Xlib reads width * height pixels straight from memory, so a buffer of another size is
    // refused. An overlay that has no image yet also leaves here.
    if (overlay.image.width <= 0 || overlay.image.height <= 0 ||
        overlay.image.pixels.size() != static_cast<size_t>(overlay.image.width) * static_cast<size_t>(overlay.image.height)) {
        return;
    }
    bool shaped = !supportsTranslucency();
    X11ErrorTrap trap(display_);
    const ARGBImage& image = overlay.image;
    if (shaped) {
        // The window's shape: the opaque pixels, row by row.
        std::vector<XRectangle> runs;
        for (int y = 0; y < image.height; ++y) {
            int x = 0;
            while (x < image.width) {
                while (x < image.width && (image.pixels[static_cast<size_t>(y * image.width + x)] >> 24) < shapeAlphaThreshold) ++x;
                // Alphas 0, 200, 200, 0, 255 in a row give two runs: start 1 with width 2, and
                // start 4 with width 1.
                int start = x;
                while (x < image.width && (image.pixels[static_cast<size_t>(y * image.width + x)] >> 24) >= shapeAlphaThreshold) ++x;
                if (x > start) {
                    runs.push_back({static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1});
                }
            }
        }
        // The scan goes top to bottom and left to right with runs one pixel high, which is the
        // order YXBanded promises the server. No runs at all means an empty shape, so nothing of
        // the window shows.
        XShapeCombineRectangles(display_, overlay.window, ShapeBounding, 0, 0, runs.data(), static_cast<int>(runs.size()),
                                ShapeSet, YXBanded);
    } else if (overlay.shaped.value_or(true)) {
        // A None mask gives back the full rectangle. It is needed after a shaped upload and on the
        // first one; later translucent uploads skip the request.
        XShapeCombineMask(display_, overlay.window, ShapeBounding, 0, 0, None, ShapeSet);
    }
    overlay.shaped = shaped;
    std::vector<uint32_t> pixels = shownPixels(image, overlay.opacity, shaped);
    XImage* ximage = XCreateImage(display_, static_cast<Visual*>(visual_), 32, ZPixmap, 0,
                                  reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(image.width),
                                  static_cast<unsigned>(image.height), 32, image.width * 4);
    if (ximage) {
        XPutImage(display_, overlay.window, static_cast<GC>(gc_), ximage, 0, 0, 0, 0,
                  static_cast<unsigned>(std::min(image.width, overlay.width)),
                  static_cast<unsigned>(std::min(image.height, overlay.height)));
        ximage->data = nullptr;  // the pixels belong to the vector
        XDestroyImage(ximage);
    }
    XFlush(display_);
    trap.failed();
}

void X11OverlayWindows::serveEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // One exposure may arrive as several events whose count falls to 0. As upload redraws the
        // whole image, acting on the last is enough.
        if (event.type != Expose || event.xexpose.count != 0) continue;
        for (auto& overlay : overlays_) {
            if (overlay.window == event.xexpose.window) upload(overlay);
        }
    }
}

void X11OverlayWindows::setImage(uint32_t id, const ARGBImage& image) {
    Overlay* overlay = find(id);
    if (!overlay) return;
    // The overlay pointer survives this even if an upload inside rebuilds the windows, because a
    // rebuild changes the entries in place.
    serveEvents();
    overlay->image = image;
    upload(*overlay);
}

void X11OverlayWindows::setOrigin(uint32_t id, Point topLeft) {
    Overlay* overlay = find(id);
    if (!overlay) return;
    XMoveWindow(display_, overlay->window, clampedCoordinate(topLeft.x), clampedCoordinate(topLeft.y));
    XFlush(display_);
}

void X11OverlayWindows::setOpacity(uint32_t id, double opacity) {
    Overlay* overlay = find(id);
    if (!overlay) return;
    double value = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    // An unchanged value returns early, sparing a full conversion and transfer of the image.
    if (value == overlay->opacity) return;
    overlay->opacity = value;
    upload(*overlay);
}

unsigned long X11OverlayWindows::topLevelAncestor(unsigned long window) {
    Window root = RootWindow(display_, DefaultScreen(display_));
    // Each step is a round trip to the server, and the cap bounds them. For a client inside a
    // frame, the first query finds the frame and the second finds the root, so the frame is
    // returned. If a window disappears on the way, the last one reached is returned.
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
    return window;
}

void X11OverlayWindows::orderAbove(uint32_t id, std::optional<uint32_t> windowID) {
    Overlay* overlay = find(id);
    if (!overlay) return;
    X11ErrorTrap trap(display_);
    if (!overlay->visible) {
        XMapWindow(display_, overlay->window);
        overlay->visible = true;
    }
    bool placed = false;
    if (windowID && *windowID != 0) {
        XWindowChanges changes{};
        // The server accepts only a true sibling here. Overlays are children of the root, so the
        // target has to be replaced by its ancestor at that level.
        changes.sibling = topLevelAncestor(*windowID);
        changes.stack_mode = Above;
        XConfigureWindow(display_, overlay->window, CWSibling | CWStackMode, &changes);
        // Also collects errors from the walk up the tree, so a target that has gone leads to the
        // plain raise below.
        placed = !trap.failed();
    }
    if (!placed) XRaiseWindow(display_, overlay->window);
    XFlush(display_);
    trap.failed();
}

void X11OverlayWindows::hide(uint32_t id) {
    Overlay* overlay = find(id);
    if (!overlay || !overlay->visible) return;
    XUnmapWindow(display_, overlay->window);
    XFlush(display_);
    overlay->visible = false;
}

bool X11OverlayWindows::isVisible(uint32_t id) {
    Overlay* overlay = find(id);
    return overlay && overlay->visible;
}

uint32_t X11OverlayWindows::windowNumber(uint32_t id) {
    Overlay* overlay = find(id);
    // The number changes when a broken connection is replaced, so it should be asked for again and
    // not kept. X ids fit in 32 bits.
    return overlay ? static_cast<uint32_t>(overlay->window) : 0;
}

bool X11OverlayWindows::isWindowOnScreen(uint32_t windowID) {
    if (!open() || windowID == 0) return false;
    X11ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    Status ok = XGetWindowAttributes(display_, windowID, &attributes);
    if (trap.failed() || !ok || connection_.lost()) return false;
    // Viewable means that the window and all its ancestors are mapped; one that is mapped inside
    // an unmapped frame does not count.
    return attributes.map_state == IsViewable;
}

}  // namespace tactory
