/*
 * Walks the client windows front to back, picks those whose class names a settings app, and
 * settles on the process of the first match. Viewable windows of that process become placement
 * candidates with root coordinates and a layer, while unviewable ones still count when the active
 * window is compared. Window manager properties are asked first, with plain X queries as the
 * fallback. The reads run between two swaps of the X error handler.
 */
#include "SettingsWindowFinder.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace corvane {
namespace {

constexpr const char* settingsClasses[] = {"gnome-control-center", "org.gnome.Settings", "systemsettings",
                                           "systemsettings5", "xfce4-settings-manager"};

// Xlib's default handler ends the program on a protocol error; with this one, the failing request
// just reports failure to its caller.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A missing property, a different type or a failed read all give an empty list. At most 4096 items
// are fetched.
std::vector<unsigned long> windowListProperty(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success &&
        data && format == 32) {
        // For format 32, Xlib returns an array of C longs, eight bytes each on 64-bit Linux, not
        // packed 32-bit values.
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::optional<unsigned long> processOf(Display* display, Window window) {
    auto values = windowListProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// Either half of the class hint may match. Both strings belong to the caller, so they are freed
// after the comparison.
bool hasSettingsClass(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    bool matches = isSettingsWindowClass(hint.res_name) || isSettingsWindowClass(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return matches;
}

// Ordinary windows are layer 0; docks, menus, notifications and the like sit above.
int64_t layerOf(Display* display, Window window) {
    // A window without a type counts as ordinary; otherwise the first entry, the client's
    // preferred type, decides.
    auto types = windowListProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (types.empty()) return 0;
    Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    return types.front() == normal || types.front() == dialog ? 0 : 1;
}

// Client windows front to back: the window manager's stacking list, or, without one, the root's
// mapped children.
std::vector<Window> clientWindowsFrontToBack(Display* display) {
    Window root = DefaultRootWindow(display);
    std::vector<Window> windows;
    for (unsigned long window : windowListProperty(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        windows.push_back(window);
    }
    if (windows.empty()) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned int index = 0; index < count; ++index) {
                XWindowAttributes attributes{};
                // Override-redirect windows, such as menus and tooltips, bypass the window manager
                // and are no client windows.
                if (XGetWindowAttributes(display, children[index], &attributes) && attributes.map_state == IsViewable &&
                    !attributes.override_redirect) {
                    windows.push_back(children[index]);
                }
            }
            XFree(children);
        }
    }
    // Both sources list windows bottom to top, so one reversal serves either: 3, 8, 5 becomes 5,
    // 8, 3.
    std::reverse(windows.begin(), windows.end());
    return windows;
}

std::optional<PanelRect> rootBounds(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes hold a position relative to the parent, often a window manager's frame, so
    // the window's origin is translated to the root.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return PanelRect{double(x), double(y), double(attributes.width), double(attributes.height)};
}

std::optional<Window> activeWindow(Display* display) {
    auto values = windowListProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // Zero means that no window is active; the input focus is then used, unless it names no
    // particular window.
    if (!values.empty() && values.front() != 0) return values.front();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return std::nullopt;
    return focus;
}

}  // namespace

bool isSettingsWindowClass(const char* name) {
    if (!name) return false;
    for (const char* settingsClass : settingsClasses) {
        if (strcasecmp(name, settingsClass) == 0) return true;
    }
    return false;
}

SettingsWindowsOnScreen findSettingsWindows(Display* display) {
    SettingsWindowsOnScreen found;
    if (!display) return found;
    // Windows may vanish between the list and the reads: those reads fail and the window is left out.
    auto previous = XSetErrorHandler(ignoreErrors);
    std::optional<unsigned long> settingsProcess;
    bool haveSettingsApp = false;
    std::vector<Window> settingsWindows;
    for (Window window : clientWindowsFrontToBack(display)) {
        if (!hasSettingsClass(display, window)) continue;
        auto process = processOf(display, window);
        // Matches with pids 50, 70, 50 keep the first and third. The pids compare as optionals, so
        // a first match without one keeps later matches that also lack one.
        if (!haveSettingsApp) {
            haveSettingsApp = true;
            settingsProcess = process;
        } else if (process != settingsProcess) {
            continue;
        }
        settingsWindows.push_back(window);
        auto bounds = rootBounds(display, window);
        if (!bounds) continue;
        found.candidates.push_back({static_cast<uint64_t>(window), layerOf(display, window), *bounds});
    }
    if (auto active = activeWindow(display)) {
        found.frontmost = std::find(settingsWindows.begin(), settingsWindows.end(), *active) != settingsWindows.end();
        // Covers active windows of the same process that are not in the list. The pid must be
        // known, or two missing pids would compare equal.
        if (!found.frontmost && settingsProcess) found.frontmost = processOf(display, *active) == settingsProcess;
    }
    // X errors arrive asynchronously, so the sync collects the outstanding ones while ignoreErrors
    // is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

}  // namespace corvane
