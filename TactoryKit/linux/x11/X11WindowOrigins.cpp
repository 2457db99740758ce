/*
 * Answers two questions about the windows on an X display: which processes have windows under a
 * point, and where the content of one process's window begins on the root. Both work over a
 * connection opened for this object and hold its mutex for the whole query. Windows that disappear
 * midway are skipped, since their reads come back absent. A lost connection makes reads look
 * absent too, so both queries check for it last and then return nothing.
 */
#include "X11WindowOrigins.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "X11Properties.h"

namespace tactory {

// The atoms are filled in once by open() and only read afterwards; the mutex keeps the two queries
// from interleaving on the connection.
struct X11WindowOrigins::State {
    Display* display = nullptr;
    std::mutex mutex;
    Atom clientList = None, pidAtom = None, netName = None, utf8 = None, frameExtents = None;
};

namespace {

// Falls back to the older WM_NAME, through XFetchName, when the first property is missing, empty
// or not of the type given in utf8.
std::string title(Display* display, Window window, Atom netName, Atom utf8) {
    std::string text = stringProperty(display, window, netName, utf8).value_or("");
    if (text.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) text = name;
        if (name) XFree(name);
    }
    return text;
}

}  // namespace

X11WindowOrigins::X11WindowOrigins(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11WindowOrigins::~X11WindowOrigins() {
    if (state_) closeX11Connection(state_->display);
}

std::unique_ptr<X11WindowOrigins> X11WindowOrigins::open(const std::string& displayName) {
    Display* display = openX11Connection(displayName);
    if (!display) return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    // False makes the server create an atom that does not exist yet, so a window manager or
    // toolkit that starts later will use the same value.
    state->clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    state->pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    state->netName = XInternAtom(display, "_NET_WM_NAME", False);
    state->utf8 = XInternAtom(display, "UTF8_STRING", False);
    state->frameExtents = XInternAtom(display, "_GTK_FRAME_EXTENTS", False);
    return std::unique_ptr<X11WindowOrigins>(new X11WindowOrigins(std::move(state)));
}

bool X11WindowOrigins::lost() const { return x11ConnectionLost(state_->display); }

std::vector<pid_t> X11WindowOrigins::processesAt(Point point) {
    // Taken before the error trap is set up, so the trap is destroyed first, while the lock is
    // still held.
    std::lock_guard lock(state_->mutex);
    Display* display = state_->display;
    // Windows can vanish between the list and the reads: their errors become absent results.
    X11ErrorTrap trap(display);
    Window root = DefaultRootWindow(display);
    // The stacking order of the root's children, bottom first; with a window manager the
    // clients sit inside frames, so each child is searched for the client that has the pid.
    std::vector<Window> stack = childWindows(display, root).value_or(std::vector<Window>{});
    // Searches depth first and stops at the first pid: the root's child itself, then its children
    // and grandchildren (depth 0 to 2). It is a std::function because the lambda has to call
    // itself.
    std::function<std::optional<pid_t>(Window, int)> pidOf = [&](Window window, int depth) -> std::optional<pid_t> {
        auto pids = listProperty(display, window, state_->pidAtom, XA_CARDINAL);
        if (!pids.empty()) return pid_t(pids[0]);
        if (depth >= 2) return std::nullopt;
        std::optional<pid_t> found;
        for (Window child : childWindows(display, window).value_or(std::vector<Window>{})) {
            if ((found = pidOf(child, depth + 1))) break;
        }
        return found;
    };
    std::vector<pid_t> processes;
    // Walks from the top of the stack down, so the result lists the frontmost process first.
    for (auto window = stack.rbegin(); window != stack.rend(); ++window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, *window, &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.width <= 1 || attributes.height <= 1) continue;
        // These windows are children of the root, so their x and y are already root coordinates.
        // The right and bottom edges are exclusive: x 100 with width 50 covers 100 to 149.
        if (point.x < attributes.x || point.y < attributes.y || point.x >= attributes.x + attributes.width ||
            point.y >= attributes.y + attributes.height) {
            continue;
        }
        // A process with several windows here keeps the place of its topmost one.
        if (auto pid = pidOf(*window, 0); pid && std::find(processes.begin(), processes.end(), *pid) == processes.end()) {
            processes.push_back(*pid);
        }
    }
    if (x11ConnectionLost(display)) return {};
    return processes;
}

std::optional<Point> X11WindowOrigins::contentOrigin(pid_t pid, const std::string& wantedTitle, Size contentSize) {
    std::lock_guard lock(state_->mutex);
    Display* display = state_->display;
    // Windows can vanish between the list and the reads: their errors become absent results.
    X11ErrorTrap trap(display);
    Window root = DefaultRootWindow(display);

    std::vector<Window> windows;
    for (unsigned long id : listProperty(display, root, state_->clientList, XA_WINDOW)) windows.push_back(Window(id));
    // Without a client list from the window manager, the root's direct children are the
    // candidates.
    if (windows.empty()) windows = childWindows(display, root).value_or(std::vector<Window>{});

    std::optional<Point> best;
    double bestMismatch = INFINITY;
    for (Window window : windows) {
        auto pids = listProperty(display, window, state_->pidAtom, XA_CARDINAL);
        if (pids.empty() || pid_t(pids[0]) != pid) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        // An empty wanted title matches every window of the process.
        if (!wantedTitle.empty() && title(display, window, state_->netName, state_->utf8) != wantedTitle) continue;
        int x = 0, y = 0;
        Window child = 0;
        // Inside a frame, attributes.x and y are relative to that frame, so the origin is
        // translated to root coordinates instead.
        if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) continue;
        double left = 0, top = 0;
        auto extents = listProperty(display, window, state_->frameExtents, XA_CARDINAL);
        // The four values are left, right, top and bottom, hence indexes 0 and 2.
        if (extents.size() == 4) {
            left = double(extents[0]);
            top = double(extents[2]);
        } else if (attributes.width > contentSize.width && attributes.height > contentSize.height) {
            // Without the property, the decoration is taken to be even on both sides.
            left = std::floor((attributes.width - contentSize.width) / 2);
            // A window 853 wide around content 800 wide gives 53 / 2, rounded down to 26. Unless
            // the window is larger in both directions, left and top stay 0.
            top = std::floor((attributes.height - contentSize.height) / 2);
        }
        // Measures how far the window, less twice its left and top margins, is from the wanted
        // size. In the example above, 853 - 52 - 800 leaves 1 for the width.
        double mismatch = std::fabs(attributes.width - left * 2 - contentSize.width) +
                          std::fabs(attributes.height - top * 2 - contentSize.height);
        // The strict comparison keeps the earlier window on a tie. There is no upper limit, so a
        // lone candidate is accepted whatever its size.
        if (mismatch < bestMismatch) {
            bestMismatch = mismatch;
            best = Point{x + left, y + top};
        }
    }
    if (x11ConnectionLost(display)) return std::nullopt;
    return best;
}

}  // namespace tactory
