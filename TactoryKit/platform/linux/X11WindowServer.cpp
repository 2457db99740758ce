/*
 * Answers questions about the X desktop: its windows from front to back, its displays, the active
 * window and a window's pixels. Public calls take `mutex_` and go through `connect()`, which
 * rebuilds the atoms and the capture when the connection has a new generation. `listWindows()` is
 * the base of both window lists and fills each entry through `describe()`. Requests run under an
 * error trap, since other programs may destroy windows at any moment, and the connection is
 * checked afterwards so that a broken one does not pass for an empty desktop.
 */
#include "X11WindowServer.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "LinuxSession.h"
#include "X11ErrorTrap.h"
#include "X11Properties.h"
#include "X11WindowCapture.h"

namespace tactory {
namespace {

// `describe()` recognises only the types listed here, so a type added to the layer table must be
// added here too.
const char* const windowTypes[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",  "_NET_WM_WINDOW_TYPE_DIALOG",        "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",    "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DND",
};

}  // namespace

// The first known type sets the base layer; unknown names are passed over. A dialog kept above
// others gets 3, a dock kept above stays at 20, and an override-redirect window without a known
// type gets 101.
int64_t x11WindowLayer(const std::vector<std::string>& windowTypes, bool isAbove, bool isOverrideRedirect) {
    // The layers follow the usual window levels: normal 0, floating 3, dock 20, status 25, popup
    // menus 101, drag images 500. The first type the window names that we know decides.
    std::optional<int64_t> layer;
    // Windows list their types in order of preference, so the search stops at the first match.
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
    // Above raises a window to the floating level but never lowers one that is already higher.
    if (isAbove && result < 3) result = 3;
    return result;
}

// Atoms are numbers handed out by one server, so this set is valid only for the connection it was
// made on and is replaced along with it.
struct X11WindowServer::Atoms {
    Atom clientList, clientListStacking, activeWindow, wmPid, wmName, utf8String, windowType, wmState, wmStateHidden,
        wmStateAbove, netWmStateAtom, frameExtents, gtkApplicationID, workArea, currentDesktop, supportingWmCheck;

    explicit Atoms(Display* display) {
        // False creates a missing atom, so a name nobody has used yet still gets a valid number to
        // compare with.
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
        // Fetches all the type names in one request instead of one round trip each.
        if (XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                         interned.data())) {
            for (size_t i = 0; i < names.size(); ++i) windowTypeNames[interned[i]] = names[i];
        }
    }
    std::unordered_map<Atom, std::string> windowTypeNames;
};

// The callback handed to `connection_` drops what depends on the display: the capture, the atoms
// and the pointer itself. `connect()` makes them again for a later connection.
X11WindowServer::X11WindowServer(const LinuxSession& session)
    : connection_(session.display, session.displayProblem(), [this] {
          capture_.reset();
          atoms_.reset();
          display_ = nullptr;
      }) {
    std::lock_guard lock(mutex_);
    // A failure is not reported here; each later call tries `connect()` again.
    connect();
}

X11WindowServer::~X11WindowServer() = default;

// Must be called with `mutex_` held. Comparing generations, not pointers, notices a new connection
// even if its Display lands at the old address. After a non-null return `atoms_` and `capture_`
// belong to that display.
Display* X11WindowServer::connect() {
    display_ = connection_.get();
    if (display_ && connection_.generation() != generation_) {
        generation_ = connection_.generation();
        atoms_ = std::make_unique<Atoms>(display_);
        capture_ = std::make_unique<X11WindowCapture>(display_);
    }
    return display_;
}

// For calls that cannot give a meaningful answer without a display: they throw, while the
// yes-or-no queries return false.
Display* X11WindowServer::requireDisplay() {
    if (!connect()) throw PlatformUnavailableError(connection_.problem());
    return display_;
}

bool X11WindowServer::isConnected() {
    std::lock_guard lock(mutex_);
    return connect() != nullptr;
}

std::string X11WindowServer::displayProblem() {
    std::lock_guard lock(mutex_);
    // Tries the connection first, so the text tells the present state.
    connect();
    return connection_.problem();
}

// A window manager that follows the EWMH convention keeps a window of its own and names it in this
// root property. The property being set is not enough: the window must still exist.
bool X11WindowServer::hasWindowManager() {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    X11ErrorTrap trap(display_);
    auto check = cardinalProperty(display_, DefaultRootWindow(display_), atoms_->supportingWmCheck);
    if (!check || *check == 0) return false;
    // A stale property of a window manager that is gone names a window that no longer exists.
    XWindowAttributes attributes;
    bool alive = XGetWindowAttributes(display_, static_cast<Window>(*check), &attributes) != 0;
    return alive && !trap.failed() && !connection_.lost();
}

// Collects what the window list needs to know about one window. The caller holds the lock, has
// connected and has set an error trap, which it must consult afterwards: a window destroyed
// halfway leaves a partly filled result. A window already gone gives nothing.
std::optional<X11ClientWindow> X11WindowServer::describe(unsigned long client, bool isOverrideRedirect) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, client, &attributes)) return std::nullopt;
    X11ClientWindow info;
    info.windowID = static_cast<uint32_t>(client);
    info.isViewable = attributes.map_state == IsViewable;
    info.isOverrideRedirect = isOverrideRedirect || attributes.override_redirect;
    // The app sets this property itself, so values that are zero or do not fit a positive 32-bit
    // pid are ignored. `listWindows()` takes pid 0 as unknown.
    if (auto pid = cardinalProperty(display_, client, atoms_->wmPid); pid && *pid > 0 && *pid < 0x7fffffffUL) {
        info.pid = static_cast<pid_t>(*pid);
    }
    // The UTF-8 name is preferred; the older WM_NAME is read only when that one is absent.
    info.title = stringProperty(display_, client, atoms_->wmName);
    if (!info.title) info.title = stringProperty(display_, client, XA_WM_NAME);
    info.gtkApplicationID = stringProperty(display_, client, atoms_->gtkApplicationID);
    XClassHint hint{nullptr, nullptr};
    // Xlib allocates both strings for the caller, so each is copied and then freed.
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
    // The first value of WM_STATE is the state. Minimised windows are marked this way even when
    // the window manager does not set the hidden state.
    if (auto state = listProperty(display_, client, atoms_->wmState); !state.empty() && state[0] == IconicState) {
        info.isHidden = true;
    }
    info.layer = x11WindowLayer(types, above, info.isOverrideRedirect);

    int x = 0, y = 0;
    Window child = 0;
    // Asks the server for the root position, because `attributes.x` and `attributes.y` are
    // relative to the parent, which is often a frame.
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
    // A window at (100, 50) of 800 x 600 with extents 26, 26, 23, 29 gets the origin (126, 73) and
    // the size 748 x 548.
    info.bounds = {{x + left, y + top}, {attributes.width - left - right, attributes.height - top - bottom}};
    return info;
}

// Builds the list in two passes, the window manager's clients and then the windows straight on the
// root, and sorts both together by their place in the root's stacking. Hidden windows are included
// only on request. Throws when there is no display.
std::vector<X11ClientWindow> X11WindowServer::listWindows(bool includeHidden) {
    std::lock_guard lock(mutex_);
    requireDisplay();
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);

    // With a window manager its client list says which windows are apps' top-level windows;
    // they sit inside frames, so the root's stacking order of those frames gives front to back.
    bool managed = false;
    std::vector<unsigned long> clients;
    {
        auto check = cardinalProperty(display_, root, atoms_->supportingWmCheck);
        XWindowAttributes checkAttributes;
        // As in `hasWindowManager()`, the named window must exist; otherwise the client lists may
        // be leftovers and are not used.
        if (check && *check && XGetWindowAttributes(display_, static_cast<Window>(*check), &checkAttributes)) {
            // The stacking list runs from bottom to top. The plain list is only a substitute and
            // carries no stacking order.
            clients = listProperty(display_, root, atoms_->clientListStacking);
            if (clients.empty()) clients = listProperty(display_, root, atoms_->clientList);
            managed = true;
        }
        trap.failed();
    }

    auto children = childWindows(display_, root);
    // Checked before the empty return below, so that a broken connection is not taken for a
    // desktop without windows.
    connection_.requireAlive();
    if (!children) return {};
    const std::vector<Window>& stacking = *children;  // bottom to top
    std::unordered_map<Window, size_t> stackIndex;
    for (size_t i = 0; i < stacking.size(); ++i) stackIndex[stacking[i]] = i;

    // `stack` is the position of the window or its frame among the root's children; `order`
    // separates clients that share a position.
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
            Window frame = topLevelWindow(display_, client);
            auto info = describe(client, false);
            // A client that vanished while it was read costs only its own entry.
            if (trap.failed() || !info) continue;
            if (!includeHidden && (!info->isViewable || info->isHidden)) continue;
            // A frame missing from the stacking, for example one created since, counts as the
            // bottom.
            size_t stack = stackIndex.count(frame) ? stackIndex[frame] : 0;
            entries.push_back({stack, i, *info});
            // Remembers frame and client alike, so the second pass lists neither of them again.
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
        // With a window manager, ordinary windows come from its client list; what remains here
        // would be frames and helpers.
        if (managed && !attributes.override_redirect) continue;
        bool viewable = attributes.map_state == IsViewable;
        if (!viewable && !includeHidden) continue;
        auto info = describe(window, attributes.override_redirect);
        if (trap.failed() || !info) continue;
        // Without a pid the window cannot be tied to an app.
        if (info->pid == 0) continue;
        if (!viewable && !info->isHidden) continue;  // never shown: a leader or helper window
        // Each root child has its own position, so the tie-breaker is not needed.
        entries.push_back({i, 0, *info});
    }

    // Front first: higher positions come earlier, and within one position the later client does.
    // Pairs of position and order (5, 1), (2, 0), (5, 3) become (5, 3), (5, 1), (2, 0).
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.stack != b.stack) return a.stack > b.stack;
        return a.order > b.order;
    });
    // A list read while the connection broke is made of failed requests.
    connection_.requireAlive();
    std::vector<X11ClientWindow> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.window));
    return result;
}

std::vector<X11ClientWindow> X11WindowServer::clientWindows() { return listWindows(true); }

std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() {
    std::vector<WindowInfo> windows;
    // `listWindows()` takes the lock itself, so this function does not. The result always holds a
    // list, possibly an empty one; a missing display throws instead.
    for (const X11ClientWindow& window : listWindows(false)) {
        WindowInfo info;
        info.windowID = window.windowID;
        info.ownerPID = window.pid;
        info.layer = window.layer;
        info.bounds = window.bounds;
        info.title = window.title;
        // The class name usually names the app, so the instance name serves only when there is
        // none.
        info.ownerName = window.wmClassName ? window.wmClassName : window.wmClassInstance;
        windows.push_back(std::move(info));
    }
    return windows;
}

// Lists the active RandR outputs, or the whole screen when there are none, with exactly one
// default primary chosen if the server names none. The primary comes first, and each visible frame
// is then cut to the work area.
std::vector<DisplayInfo> X11WindowServer::displays() {
    std::lock_guard lock(mutex_);
    requireDisplay();
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    std::vector<DisplayInfo> result;

    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display_, &eventBase, &errorBase)) {
        // The "Current" variant returns what the server already knows; the other one may probe the
        // hardware, which can take long.
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root)) {
            RROutput primary = XRRGetOutputPrimary(display_, root);
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo* output = XRRGetOutputInfo(display_, resources, resources->outputs[i]);
                if (!output) continue;
                // An output can be connected yet switched off; it then has no CRTC and shows no
                // part of the desktop.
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
    // Moves the primary to the front and keeps the others in the server's order.
    std::stable_partition(result.begin(), result.end(), [](const DisplayInfo& d) { return d.isPrimary; });

    // The window manager's work area (without panels and docks) of the current desktop.
    auto workAreas = listProperty(display_, root, atoms_->workArea);
    // A missing property counts as desktop 0.
    size_t desktop = cardinalProperty(display_, root, atoms_->currentDesktop).value_or(0);
    // The property holds x, y, width, height for each desktop. Desktop 1 uses values 4 to 7, so at
    // least 8 must be present.
    if (workAreas.size() >= (desktop + 1) * 4) {
        // x and y pass through a signed long, because the property values arrive unsigned and an
        // origin could be negative.
        Rect area{{static_cast<double>(static_cast<long>(workAreas[desktop * 4])),
                   static_cast<double>(static_cast<long>(workAreas[desktop * 4 + 1]))},
                  {static_cast<double>(workAreas[desktop * 4 + 2]), static_cast<double>(workAreas[desktop * 4 + 3])}};
        for (DisplayInfo& info : result) {
            // The work area spans the whole desktop, so each display gets its overlap. A 1920 x
            // 1080 display at the origin with a work area from y 27 and height 1053 gets (0, 27)
            // and 1920 x 1053. A display without overlap keeps its full frame.
            double minX = std::max(info.frame.minX(), area.minX()), maxX = std::min(info.frame.maxX(), area.maxX());
            double minY = std::max(info.frame.minY(), area.minY()), maxY = std::min(info.frame.maxY(), area.maxY());
            if (maxX > minX && maxY > minY) info.visibleFrame = {{minX, minY}, {maxX - minX, maxY - minY}};
        }
    }
    trap.failed();
    connection_.requireAlive();
    return result;
}

bool X11WindowServer::canCaptureScreen() {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    // The connection is checked after the attempt, since it may have broken during it.
    return capture_->canCapture() && !connection_.lost();
}

std::optional<RGBAImage> X11WindowServer::captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                                        std::chrono::milliseconds /*timeout*/) {
    // The X server answers for itself, not for the app that owns the window, so a stopped app
    // cannot hold the capture up: each request is answered at once.
    std::lock_guard lock(mutex_);
    requireDisplay();
    auto image = capture_->capture(windowID, pixelWidth, pixelHeight);
    // Separates a broken connection from a window that is gone, for which the image is simply
    // absent.
    connection_.requireAlive();
    return image;
}

std::optional<uint32_t> X11WindowServer::activeWindow() {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    X11ErrorTrap trap(display_);
    Window root = DefaultRootWindow(display_);
    // A property that is absent or zero leads on to the input focus.
    if (auto active = cardinalProperty(display_, root, atoms_->activeWindow); active && *active && !connection_.lost()) {
        return static_cast<uint32_t>(*active);
    }
    // Without a window manager: the top-level window that holds the input focus.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // None and PointerRoot are special values, not windows, and the root itself is no app's
    // window.
    if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
    // The focus often sits on an inner window, so the search climbs to the child of the root that
    // contains it.
    Window top = topLevelWindow(display_, focus);
    if (trap.failed() || connection_.lost()) return std::nullopt;
    return static_cast<uint32_t>(top);
}

// True means that the requests went through without an X error, not that the window is now active:
// a window manager may decline or act later.
bool X11WindowServer::activateWindow(uint32_t windowID) {
    if (windowID == 0) return false;
    std::lock_guard lock(mutex_);
    bool managed = hasWindowManager();
    if (!connect()) return false;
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
        // Addressed to the root with these masks, the message reaches the window manager, which
        // listens there for such requests.
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display_, window);
        // Has the server process the mapping before the state is read.
        XSync(display_, False);
        XWindowAttributes attributes;
        // Focusing a window that is not viewable is an X error, so a window that is still hidden
        // is left without focus.
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
    }
    return !trap.failed() && !connection_.lost();
}

}  // namespace tactory
