#include "X11WindowServer.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "LinuxSession.h"
#include "X11ErrorTrap.h"
#include "X11Properties.h"

namespace tactory {
namespace {

int maskShift(unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1UL)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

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
    return static_cast<uint8_t>((value * 255 + maximum / 2) / maximum);
}

const char* const windowTypes[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",  "_NET_WM_WINDOW_TYPE_DIALOG",        "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",    "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DND",
};

}  // namespace

int64_t x11WindowLayer(const std::vector<std::string>& windowTypes, bool isAbove, bool isOverrideRedirect) {
    // The layers follow the usual window levels: normal 0, floating 3, dock 20, status 25, popup
    // menus 101, drag images 500. The first type the window names that we know decides.
    std::optional<int64_t> layer;
    for (const std::string& type : windowTypes) {
        static const std::unordered_map<std::string, int64_t> layers = {
            {"_NET_WM_WINDOW_TYPE_NORMAL", 0},
            {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
            {"_NET_WM_WINDOW_TYPE_SPLASH", 0},
            {"_NET_WM_WINDOW_TYPE_DESKTOP", -1000},
            {"_NET_WM_WINDOW_TYPE_UTILITY", 3},
            {"_NET_WM_WINDOW_TYPE_TOOLBAR", 3},
            {"_NET_WM_WINDOW_TYPE_MENU", 3},  // a torn-off menu
            {"_NET_WM_WINDOW_TYPE_DOCK", 20},
            {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 25},
            {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 101},
            {"_NET_WM_WINDOW_TYPE_POPUP_MENU", 101},
            {"_NET_WM_WINDOW_TYPE_COMBO", 101},
            {"_NET_WM_WINDOW_TYPE_TOOLTIP", 101},
            {"_NET_WM_WINDOW_TYPE_DND", 500},
        };
        if (auto found = layers.find(type); found != layers.end()) {
            layer = found->second;
            break;
        }
    }
    // A window that bypasses the window manager without saying what it is is a popup of some kind.
    int64_t result = layer.value_or(isOverrideRedirect ? 101 : 0);
    if (isAbove && result < 3) result = 3;
    return result;
}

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
            const uint8_t* in = data + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
            uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
        return image;
    }

    const unsigned long colourMasks = format.redMask | format.greenMask | format.blueMask;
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
                int index = format.littleEndian ? bytesPerPixel - 1 - i : i;
                pixel = (pixel << 8) | p[index];
            }
            uint8_t r = channel(pixel, format.redMask, rs, rb);
            uint8_t g = channel(pixel, format.greenMask, gs, gb);
            uint8_t b = channel(pixel, format.blueMask, bs, bb);
            uint8_t a = alphaMask ? channel(pixel, alphaMask, as, ab) : 255;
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

struct X11WindowServer::Atoms {
    Atom clientList, clientListStacking, activeWindow, wmPid, wmName, utf8String, windowType, wmState, wmStateHidden,
        wmStateAbove, netWmStateAtom, frameExtents, gtkApplicationID, workArea, currentDesktop, supportingWmCheck;

    explicit Atoms(Display* display) {
        auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
        clientList = atom("_NET_CLIENT_LIST");
        clientListStacking = atom("_NET_CLIENT_LIST_STACKING");
        activeWindow = atom("_NET_ACTIVE_WINDOW");
        wmPid = atom("_NET_WM_PID");
        wmName = atom("_NET_WM_NAME");
        utf8String = atom("UTF8_STRING");
        windowType = atom("_NET_WM_WINDOW_TYPE");
        wmState = atom("WM_STATE");
        netWmStateAtom = atom("_NET_WM_STATE");
        wmStateHidden = atom("_NET_WM_STATE_HIDDEN");
        wmStateAbove = atom("_NET_WM_STATE_ABOVE");
        frameExtents = atom("_GTK_FRAME_EXTENTS");
        gtkApplicationID = atom("_GTK_APPLICATION_ID");
        workArea = atom("_NET_WORKAREA");
        currentDesktop = atom("_NET_CURRENT_DESKTOP");
        supportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
        std::vector<const char*> names;
        for (const char* type : windowTypes) names.push_back(type);
        std::vector<Atom> interned(names.size());
        if (XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                         interned.data())) {
            for (size_t i = 0; i < names.size(); ++i) windowTypeNames[interned[i]] = names[i];
        }
    }
    std::unordered_map<Atom, std::string> windowTypeNames;
};

X11WindowServer::X11WindowServer(const LinuxSession& session) {
    problem_ = session.displayProblem();
    if (!problem_.empty()) return;
    display_ = XOpenDisplay(session.display->c_str());
    if (!display_) {
        problem_ = "The X11 display \"" + *session.display + "\" named by DISPLAY cannot be opened.";
        return;
    }
    atoms_ = std::make_unique<Atoms>(display_);
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    hasComposite_ = XCompositeQueryExtension(display_, &eventBase, &errorBase) &&
                    XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    hasSharedMemory_ = XShmQueryExtension(display_);
}

// One shared-memory segment attached to the server, kept for the next capture of the same size or smaller.
struct X11WindowServer::SharedImage {
    Display* display = nullptr;
    XShmSegmentInfo segment{};
    size_t size = 0;
    bool attached = false;
    ~SharedImage() {
        if (!attached) return;
        XShmDetach(display, &segment);
        XSync(display, False);
        shmdt(segment.shmaddr);
    }
};

X11WindowServer::~X11WindowServer() {
    shared_.reset();
    if (display_) {
        forgetX11Errors(display_);
        XCloseDisplay(display_);
    }
}

void X11WindowServer::requireDisplay() const {
    if (!display_) throw PlatformUnavailableError(problem_);
}

bool X11WindowServer::hasWindowManager() {
    if (!display_) return false;
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    auto check = cardinalProperty(display_, DefaultRootWindow(display_), atoms_->supportingWmCheck);
    if (!check || *check == 0) return false;
    // A stale property of a window manager that is gone names a window that no longer exists.
    XWindowAttributes attributes;
    bool alive = XGetWindowAttributes(display_, static_cast<Window>(*check), &attributes) != 0;
    return alive && !trap.failed();
}

unsigned long X11WindowServer::topLevelAncestor(unsigned long window) {
    Window root = DefaultRootWindow(display_);
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, current, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return current;
        current = parent;
    }
    return window;
}

std::optional<X11ClientWindow> X11WindowServer::describe(unsigned long client, bool isOverrideRedirect) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, client, &attributes)) return std::nullopt;
    X11ClientWindow info;
    info.windowID = static_cast<uint32_t>(client);
    info.isViewable = attributes.map_state == IsViewable;
    info.isOverrideRedirect = isOverrideRedirect || attributes.override_redirect;
    if (auto pid = cardinalProperty(display_, client, atoms_->wmPid); pid && *pid > 0 && *pid < 0x7fffffffUL) {
        info.pid = static_cast<pid_t>(*pid);
    }
    info.title = stringProperty(display_, client, atoms_->wmName);
    if (!info.title) info.title = stringProperty(display_, client, XA_WM_NAME);
    info.gtkApplicationID = stringProperty(display_, client, atoms_->gtkApplicationID);
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display_, client, &hint)) {
        if (hint.res_name) info.wmClassInstance = std::string(hint.res_name);
        if (hint.res_class) info.wmClassName = std::string(hint.res_class);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }

    // Only the known window types matter for the layer: they were interned once, so no atom
    // needs a round trip for its name here.
    std::vector<std::string> types;
    for (unsigned long atom : listProperty(display_, client, atoms_->windowType)) {
        if (auto known = atoms_->windowTypeNames.find(static_cast<Atom>(atom)); known != atoms_->windowTypeNames.end()) {
            types.push_back(known->second);
        }
    }
    bool above = false;
    for (unsigned long atom : listProperty(display_, client, atoms_->netWmStateAtom)) {
        if (atom == atoms_->wmStateHidden) info.isHidden = true;
        if (atom == atoms_->wmStateAbove) above = true;
    }
    if (auto state = listProperty(display_, client, atoms_->wmState); !state.empty() && state[0] == IconicState) {
        info.isHidden = true;
    }
    info.layer = x11WindowLayer(types, above, info.isOverrideRedirect);

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, client, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    double left = 0, right = 0, top = 0, bottom = 0;
    if (auto extents = listProperty(display_, client, atoms_->frameExtents); extents.size() == 4) {
        // Client-side decorations draw shadows outside the visible window: leave them out.
        left = static_cast<double>(extents[0]);
        right = static_cast<double>(extents[1]);
        top = static_cast<double>(extents[2]);
        bottom = static_cast<double>(extents[3]);
        if (left + right >= attributes.width || top + bottom >= attributes.height) left = right = top = bottom = 0;
    }
    info.bounds = {{x + left, y + top}, {attributes.width - left - right, attributes.height - top - bottom}};
    return info;
}

std::vector<X11ClientWindow> X11WindowServer::listWindows(bool includeHidden) {
    requireDisplay();
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);

    // With a window manager its client list says which windows are apps' top-level windows;
    // they sit inside frames, so the root's stacking order of those frames gives front to back.
    bool managed = false;
    std::vector<unsigned long> clients;
    {
        auto check = cardinalProperty(display_, root, atoms_->supportingWmCheck);
        XWindowAttributes checkAttributes;
        if (check && *check && XGetWindowAttributes(display_, static_cast<Window>(*check), &checkAttributes)) {
            clients = listProperty(display_, root, atoms_->clientListStacking);
            if (clients.empty()) clients = listProperty(display_, root, atoms_->clientList);
            managed = true;
        }
        trap.failed();
    }

    auto children = childWindows(display_, root);
    if (!children) return {};
    const std::vector<Window>& stacking = *children;  // bottom to top
    std::unordered_map<Window, size_t> stackIndex;
    for (size_t i = 0; i < stacking.size(); ++i) stackIndex[stacking[i]] = i;

    struct Entry {
        size_t stack;
        size_t order;
        X11ClientWindow window;
    };
    std::vector<Entry> entries;
    std::unordered_set<Window> seen;

    if (managed) {
        for (size_t i = 0; i < clients.size(); ++i) {
            Window client = static_cast<Window>(clients[i]);
            Window frame = topLevelAncestor(client);
            auto info = describe(client, false);
            if (trap.failed() || !info) continue;
            if (!includeHidden && (!info->isViewable || info->isHidden)) continue;
            size_t stack = stackIndex.count(frame) ? stackIndex[frame] : 0;
            entries.push_back({stack, i, *info});
            seen.insert(frame);
            seen.insert(client);
        }
    }
    // Windows straight on the root: every app window without a window manager, and menus, tooltips
    // and other override-redirect windows with one.
    for (size_t i = 0; i < stacking.size(); ++i) {
        Window window = stacking[i];
        if (seen.count(window)) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) {
            trap.failed();
            continue;
        }
        if (managed && !attributes.override_redirect) continue;
        bool viewable = attributes.map_state == IsViewable;
        if (!viewable && !includeHidden) continue;
        auto info = describe(window, attributes.override_redirect);
        if (trap.failed() || !info) continue;
        if (info->pid == 0) continue;
        if (!viewable && !info->isHidden) continue;  // never shown: a leader or helper window
        entries.push_back({i, 0, *info});
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.stack != b.stack) return a.stack > b.stack;
        return a.order > b.order;
    });
    std::vector<X11ClientWindow> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.window));
    return result;
}

std::vector<X11ClientWindow> X11WindowServer::clientWindows() { return listWindows(true); }

std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() {
    std::vector<WindowInfo> windows;
    for (const X11ClientWindow& window : listWindows(false)) {
        WindowInfo info;
        info.windowID = window.windowID;
        info.ownerPID = window.pid;
        info.layer = window.layer;
        info.bounds = window.bounds;
        info.title = window.title;
        info.ownerName = window.wmClassName ? window.wmClassName : window.wmClassInstance;
        windows.push_back(std::move(info));
    }
    return windows;
}

std::vector<DisplayInfo> X11WindowServer::displays() {
    requireDisplay();
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    std::vector<DisplayInfo> result;

    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display_, &eventBase, &errorBase)) {
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root)) {
            RROutput primary = XRRGetOutputPrimary(display_, root);
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo* output = XRRGetOutputInfo(display_, resources, resources->outputs[i]);
                if (!output) continue;
                if (output->connection == RR_Connected && output->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0) {
                            DisplayInfo info;
                            info.displayID = static_cast<uint32_t>(resources->outputs[i]);
                            info.frame = {{static_cast<double>(crtc->x), static_cast<double>(crtc->y)},
                                          {static_cast<double>(crtc->width), static_cast<double>(crtc->height)}};
                            info.visibleFrame = info.frame;
                            info.isPrimary = resources->outputs[i] == primary;
                            result.push_back(info);
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
            XRRFreeScreenResources(resources);
        }
    }
    trap.failed();
    if (result.empty()) {
        // No RandR outputs (some virtual servers): the whole screen is one display.
        DisplayInfo info;
        info.displayID = 0;
        int screen = DefaultScreen(display_);
        info.frame = {{0, 0},
                      {static_cast<double>(DisplayWidth(display_, screen)),
                       static_cast<double>(DisplayHeight(display_, screen))}};
        info.visibleFrame = info.frame;
        result.push_back(info);
    }
    if (std::none_of(result.begin(), result.end(), [](const DisplayInfo& d) { return d.isPrimary; })) {
        // Without a primary output the one at the root's origin (else the first) is primary.
        auto origin = std::find_if(result.begin(), result.end(),
                                   [](const DisplayInfo& d) { return d.frame.origin == Point{0, 0}; });
        (origin != result.end() ? *origin : result.front()).isPrimary = true;
    }
    std::stable_partition(result.begin(), result.end(), [](const DisplayInfo& d) { return d.isPrimary; });

    // The window manager's work area (without panels and docks) of the current desktop.
    auto workAreas = listProperty(display_, root, atoms_->workArea);
    size_t desktop = cardinalProperty(display_, root, atoms_->currentDesktop).value_or(0);
    if (workAreas.size() >= (desktop + 1) * 4) {
        Rect area{{static_cast<double>(static_cast<long>(workAreas[desktop * 4])),
                   static_cast<double>(static_cast<long>(workAreas[desktop * 4 + 1]))},
                  {static_cast<double>(workAreas[desktop * 4 + 2]), static_cast<double>(workAreas[desktop * 4 + 3])}};
        for (DisplayInfo& info : result) {
            double minX = std::max(info.frame.minX(), area.minX()), maxX = std::min(info.frame.maxX(), area.maxX());
            double minY = std::max(info.frame.minY(), area.minY()), maxY = std::min(info.frame.maxY(), area.maxY());
            if (maxX > minX && maxY > minY) info.visibleFrame = {{minX, minY}, {maxX - minX, maxY - minY}};
        }
    }
    trap.failed();
    return result;
}

bool X11WindowServer::canCaptureScreen() {
    if (!display_) return false;
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 1, 1, AllPlanes, ZPixmap);
    bool captured = image != nullptr;
    if (image) XDestroyImage(image);
    return captured && !trap.failed();
}

std::optional<RGBAImage> X11WindowServer::readPixels(unsigned long drawable, X11PixelFormat format, int x, int y,
                                                     int width, int height) {
    X11ErrorTrap trap(display_);
    auto convert = [&format](XImage* image) {
        format.bitsPerPixel = image->bits_per_pixel;
        format.littleEndian = image->byte_order == LSBFirst;
        if (image->format != ZPixmap || (image->bits_per_pixel != 32 && image->bits_per_pixel != 24 &&
                                         image->bits_per_pixel != 16 && image->bits_per_pixel != 8)) {
            return RGBAImage{};
        }
        return convertX11Pixels(reinterpret_cast<const uint8_t*>(image->data), image->width, image->height,
                                image->bytes_per_line, format);
    };

    if (hasSharedMemory_) {
        Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
        XShmSegmentInfo probe{};
        XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(format.depth), ZPixmap, nullptr, &probe,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image) {
            size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
            if (!shared_ || shared_->size < size) {
                shared_.reset();
                auto fresh = std::make_unique<SharedImage>();
                fresh->display = display_;
                fresh->segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
                if (fresh->segment.shmid >= 0) {
                    fresh->segment.shmaddr = static_cast<char*>(shmat(fresh->segment.shmid, nullptr, 0));
                    fresh->segment.readOnly = False;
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
                        hasSharedMemory_ = false;  // a remote server, for example
                    }
                } else {
                    hasSharedMemory_ = false;
                }
            }
            std::optional<RGBAImage> result;
            if (shared_) {
                image->data = shared_->segment.shmaddr;
                image->obdata = reinterpret_cast<char*>(&shared_->segment);
                if (XShmGetImage(display_, drawable, image, x, y, AllPlanes) && !trap.failed()) result = convert(image);
            }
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

std::optional<RGBAImage> X11WindowServer::captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                                        std::chrono::milliseconds /*timeout*/) {
    // The X server answers for itself, not for the app that owns the window, so a stopped app
    // cannot hold the capture up: each request below is answered at once.
    requireDisplay();
    if (windowID == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    Window window = static_cast<Window>(windowID);
    Window root = DefaultRootWindow(display_);

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || trap.failed()) return std::nullopt;
    if (attributes.map_state != IsViewable) return std::nullopt;

    // The visible part of the window: client-side shadows left out, as in the window list.
    int left = 0, top = 0, width = attributes.width, height = attributes.height;
    if (auto extents = listProperty(display_, window, atoms_->frameExtents); extents.size() == 4) {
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
        if (!redirected_) {
            XCompositeRedirectSubwindows(display_, root, CompositeRedirectAutomatic);
            redirected_ = !trap.failed();
        }
        Window frame = topLevelAncestor(window);
        XWindowAttributes frameAttributes;
        int offsetX = 0, offsetY = 0;
        Window child = 0;
        if (redirected_ && XGetWindowAttributes(display_, frame, &frameAttributes) &&
            XTranslateCoordinates(display_, window, frame, 0, 0, &offsetX, &offsetY, &child) && !trap.failed()) {
            Pixmap pixmap = XCompositeNameWindowPixmap(display_, frame);
            if (!trap.failed() && pixmap) {
                // The pixmap includes the frame's border.
                int x = offsetX + left + frameAttributes.border_width;
                int y = offsetY + top + frameAttributes.border_width;
                image = readPixels(pixmap, formatOf(frameAttributes), x, y, width, height);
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
        int x0 = std::max(rootX, 0), y0 = std::max(rootY, 0);
        int x1 = std::min(rootX + width, screenWidth), y1 = std::min(rootY + height, screenHeight);
        if (x1 <= x0 || y1 <= y0 || trap.failed()) return std::nullopt;
        image = readPixels(window, formatOf(attributes), left + (x0 - rootX), top + (y0 - rootY), x1 - x0, y1 - y0);
        if (!image) return std::nullopt;
        destinationX = x0 - rootX;
        destinationY = y0 - rootY;
    }
    RGBAImage captured = std::move(*image);

    if (captured.width != fullWidth || captured.height != fullHeight) {
        // Place the on-screen part within a black image of the whole window.
        RGBAImage whole;
        whole.width = fullWidth;
        whole.height = fullHeight;
        whole.pixels.assign(static_cast<size_t>(fullWidth) * static_cast<size_t>(fullHeight) * 4, 0);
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

std::optional<uint32_t> X11WindowServer::activeWindow() {
    if (!display_) return std::nullopt;
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    if (auto active = cardinalProperty(display_, root, atoms_->activeWindow); active && *active) {
        return static_cast<uint32_t>(*active);
    }
    // Without a window manager: the top-level window that holds the input focus.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
    Window top = topLevelAncestor(focus);
    if (trap.failed()) return std::nullopt;
    return static_cast<uint32_t>(top);
}

bool X11WindowServer::activateWindow(uint32_t windowID) {
    if (!display_ || windowID == 0) return false;
    bool managed = hasWindowManager();
    std::lock_guard lock(mutex_);
    X11ErrorTrap trap(display_);
    Window window = static_cast<Window>(windowID);
    Window root = DefaultRootWindow(display_);
    if (managed) {
        // Ask the window manager, as a pager would (source indication 2), to show and focus it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atoms_->activeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display_, window);
        XSync(display_, False);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
    }
    return !trap.failed();
}

}  // namespace tactory
