#include "X11WindowServer.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <xcb/randr.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "X11ClientProcesses.h"
#include "X11ErrorTrap.h"
#include "X11WindowCapture.h"
#include "XcbReplies.h"

namespace tactory {
namespace {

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

struct X11WindowServer::Atoms {
    Atom clientList, clientListStacking, activeWindow, wmPid, wmName, utf8String, windowType, wmState, wmStateHidden,
        wmStateAbove, netWmStateAtom, frameExtents, gtkApplicationID, workArea, currentDesktop, supportingWmCheck;

    explicit Atoms(Display* display) {
        // All interned in one round trip: the window types after the atoms of their own.
        std::pair<Atom*, const char*> own[] = {
            {&clientList, "_NET_CLIENT_LIST"},
            {&clientListStacking, "_NET_CLIENT_LIST_STACKING"},
            {&activeWindow, "_NET_ACTIVE_WINDOW"},
            {&wmPid, "_NET_WM_PID"},
            {&wmName, "_NET_WM_NAME"},
            {&utf8String, "UTF8_STRING"},
            {&windowType, "_NET_WM_WINDOW_TYPE"},
            {&wmState, "WM_STATE"},
            {&netWmStateAtom, "_NET_WM_STATE"},
            {&wmStateHidden, "_NET_WM_STATE_HIDDEN"},
            {&wmStateAbove, "_NET_WM_STATE_ABOVE"},
            {&frameExtents, "_GTK_FRAME_EXTENTS"},
            {&gtkApplicationID, "_GTK_APPLICATION_ID"},
            {&workArea, "_NET_WORKAREA"},
            {&currentDesktop, "_NET_CURRENT_DESKTOP"},
            {&supportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
        };
        std::vector<const char*> names;
        for (const auto& [atom, name] : own) names.push_back(name);
        for (const char* type : windowTypes) names.push_back(type);
        std::vector<Atom> interned(names.size(), None);
        // Atoms that were not interned stay None, which no property has.
        XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False, interned.data());
        size_t index = 0;
        for (const auto& [atom, name] : own) *atom = interned[index++];
        for (; index < names.size(); ++index) {
            if (interned[index] != None) windowTypeNames[interned[index]] = names[index];
        }
    }
    std::unordered_map<Atom, std::string> windowTypeNames;
};

X11WindowServer::X11WindowServer(std::optional<std::string> displayName, std::string missingProblem)
    : connection_(std::move(displayName), std::move(missingProblem), [this] {
          capture_.reset();
          atoms_.reset();
          display_ = nullptr;
      }) {
    std::lock_guard lock(mutex_);
    connect();
}

X11WindowServer::~X11WindowServer() = default;

Display* X11WindowServer::connect() {
    display_ = connection_.get();
    if (display_ && connection_.generation() != generation_) {
        generation_ = connection_.generation();
        atoms_ = std::make_unique<Atoms>(display_);
        capture_ = std::make_unique<X11WindowCapture>(display_);
    }
    return display_;
}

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
    connect();
    return connection_.problem();
}

bool X11WindowServer::hasWindowManager() {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    xcb_connection_t* connection = xcbConnection(display_);
    uint32_t root = static_cast<uint32_t>(DefaultRootWindow(display_));
    auto check = propertyItems(xcbReply(connection, xcb_get_property_reply,
                                        requestProperty(connection, root, static_cast<uint32_t>(atoms_->supportingWmCheck)))
                                   .get());
    // A stale property of a window manager that is gone names a window that no longer exists.
    bool alive = !check.empty() && check[0] != 0 &&
                 xcbReply(connection, xcb_get_window_attributes_reply, xcb_get_window_attributes(connection, check[0]));
    noticeXcbBreak(display_, connection);
    return alive && !connection_.lost();
}

struct X11WindowServer::DescriptionRequests {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, netName, name, applicationID, windowClass, windowType, netState, state, extents;
};

X11WindowServer::DescriptionRequests X11WindowServer::requestDescription(uint32_t window) {
    xcb_connection_t* connection = xcbConnection(display_);
    auto property = [&](Atom atom) { return requestProperty(connection, window, static_cast<uint32_t>(atom)); };
    DescriptionRequests requests;
    requests.attributes = xcb_get_window_attributes(connection, window);
    requests.geometry = xcb_get_geometry(connection, window);
    requests.origin =
        xcb_translate_coordinates(connection, window, static_cast<uint32_t>(DefaultRootWindow(display_)), 0, 0);
    requests.pid = property(atoms_->wmPid);
    requests.netName = property(atoms_->wmName);
    requests.name = property(XA_WM_NAME);
    requests.applicationID = property(atoms_->gtkApplicationID);
    requests.windowClass = property(XA_WM_CLASS);
    requests.windowType = property(atoms_->windowType);
    requests.netState = property(atoms_->netWmStateAtom);
    requests.state = property(atoms_->wmState);
    requests.extents = property(atoms_->frameExtents);
    return requests;
}

std::optional<ClientWindow> X11WindowServer::describe(uint32_t window, DescriptionRequests& requests,
                                                         bool isOverrideRedirect, bool& failed) {
    xcb_connection_t* connection = xcbConnection(display_);
    // Every reply is read, so that none is left behind on the connection.
    auto attributes = xcbReply(connection, xcb_get_window_attributes_reply, requests.attributes, failed);
    auto geometry = xcbReply(connection, xcb_get_geometry_reply, requests.geometry, failed);
    auto origin = xcbReply(connection, xcb_translate_coordinates_reply, requests.origin, failed);
    auto property = [&](xcb_get_property_cookie_t cookie) {
        return xcbReply(connection, xcb_get_property_reply, cookie, failed);
    };
    auto pid = propertyItems(property(requests.pid).get());
    auto netName = property(requests.netName);
    auto name = property(requests.name);
    auto applicationID = property(requests.applicationID);
    auto windowClass = property(requests.windowClass);
    auto windowTypes = propertyItems(property(requests.windowType).get());
    auto netState = propertyItems(property(requests.netState).get());
    auto state = propertyItems(property(requests.state).get());
    auto extents = propertyItems(property(requests.extents).get());
    if (!attributes || !geometry || !origin) return std::nullopt;

    ClientWindow info;
    info.windowID = window;
    info.isViewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    info.isOverrideRedirect = isOverrideRedirect || attributes->override_redirect;
    if (!pid.empty() && pid[0] > 0 && pid[0] < 0x7fffffffU) info.pid = static_cast<pid_t>(pid[0]);
    info.title = propertyText(netName.get());
    if (!info.title) info.title = propertyText(name.get());
    info.gtkApplicationID = propertyText(applicationID.get());
    // WM_CLASS: the instance and the class, each ended by a NUL (a missing second one is empty).
    if (windowClass && windowClass->type == XA_STRING && windowClass->format == 8) {
        auto* bytes = static_cast<const char*>(xcb_get_property_value(windowClass.get()));
        std::string value(bytes, static_cast<size_t>(xcb_get_property_value_length(windowClass.get())));
        size_t end = value.find('\0');
        info.wmClassInstance = value.substr(0, end);
        std::string rest = end == std::string::npos ? std::string() : value.substr(end + 1);
        info.wmClassName = rest.substr(0, rest.find('\0'));
    }

    // Only the known window types matter for the layer: they were interned once, so no atom
    // needs a round trip for its name here.
    std::vector<std::string> types;
    for (uint32_t atom : windowTypes) {
        if (auto known = atoms_->windowTypeNames.find(static_cast<Atom>(atom)); known != atoms_->windowTypeNames.end()) {
            types.push_back(known->second);
        }
    }
    bool above = false;
    for (uint32_t atom : netState) {
        if (atom == atoms_->wmStateHidden) info.isHidden = true;
        if (atom == atoms_->wmStateAbove) above = true;
    }
    if (!state.empty() && state[0] == IconicState) info.isHidden = true;
    info.layer = x11WindowLayer(types, above, info.isOverrideRedirect);

    double width = geometry->width, height = geometry->height;
    double left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
        // Client-side decorations draw shadows outside the visible window: leave them out.
        left = static_cast<double>(extents[0]);
        right = static_cast<double>(extents[1]);
        top = static_cast<double>(extents[2]);
        bottom = static_cast<double>(extents[3]);
        if (left + right >= width || top + bottom >= height) left = right = top = bottom = 0;
    }
    info.bounds = {{origin->dst_x + left, origin->dst_y + top}, {width - left - right, height - top - bottom}};
    return info;
}

std::vector<ClientWindow> X11WindowServer::listWindows(bool includeHidden) {
    std::lock_guard lock(mutex_);
    requireDisplay();
    xcb_connection_t* connection = xcbConnection(display_);
    uint32_t root = static_cast<uint32_t>(DefaultRootWindow(display_));
    auto atom = [](Atom value) { return static_cast<uint32_t>(value); };

    // The requests go out in a few batches, each waiting only for what the next one needs: the
    // root's facts; whether the window manager is alive, the clients and the root's children; the
    // clients' frames; the descriptions of the windows straight on the root.
    auto checkCookie = requestProperty(connection, root, atom(atoms_->supportingWmCheck));
    auto stackingCookie = requestProperty(connection, root, atom(atoms_->clientListStacking));
    auto clientListCookie = requestProperty(connection, root, atom(atoms_->clientList));
    auto treeCookie = xcb_query_tree(connection, root);
    auto check = propertyItems(xcbReply(connection, xcb_get_property_reply, checkCookie).get());
    auto stackingClients = propertyItems(xcbReply(connection, xcb_get_property_reply, stackingCookie).get());
    auto listedClients = propertyItems(xcbReply(connection, xcb_get_property_reply, clientListCookie).get());
    auto tree = xcbReply(connection, xcb_query_tree_reply, treeCookie);

    // With a window manager its client list says which windows are apps' top-level windows;
    // they sit inside frames, so the root's stacking order of those frames gives front to back.
    std::optional<xcb_get_window_attributes_cookie_t> checkAttributes;
    if (!check.empty() && check[0] != 0) checkAttributes = xcb_get_window_attributes(connection, check[0]);
    const std::vector<uint32_t>& clients = stackingClients.empty() ? listedClients : stackingClients;
    std::vector<xcb_query_tree_cookie_t> clientTrees;
    std::vector<DescriptionRequests> clientRequests;
    if (checkAttributes) {
        for (uint32_t client : clients) {
            clientTrees.push_back(xcb_query_tree(connection, client));
            clientRequests.push_back(requestDescription(client));
        }
    }
    std::vector<uint32_t> stacking;  // bottom to top
    if (tree) {
        auto* children = xcb_query_tree_children(tree.get());
        stacking.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_window_attributes_cookie_t> stackingAttributes;
    for (uint32_t window : stacking) stackingAttributes.push_back(xcb_get_window_attributes(connection, window));

    bool managed = checkAttributes && xcbReply(connection, xcb_get_window_attributes_reply, *checkAttributes);
    std::vector<uint32_t> parents(clientTrees.size(), 0);
    std::vector<bool> clientFailed(clientTrees.size(), false);
    for (size_t i = 0; i < clientTrees.size(); ++i) {
        bool failed = false;
        if (auto clientTree = xcbReply(connection, xcb_query_tree_reply, clientTrees[i], failed)) {
            parents[i] = clientTree->parent;
        }
        clientFailed[i] = failed;
    }
    std::vector<std::optional<ClientWindow>> clientInfo(clientRequests.size());
    for (size_t i = 0; i < clientRequests.size(); ++i) {
        bool failed = false;
        clientInfo[i] = describe(clients[i], clientRequests[i], false, failed);
        if (failed) clientFailed[i] = true;
    }
    std::vector<XcbReply<xcb_get_window_attributes_reply_t>> rootAttributes;
    for (auto cookie : stackingAttributes) rootAttributes.push_back(xcbReply(connection, xcb_get_window_attributes_reply, cookie));
    noticeXcbBreak(display_, connection);
    connection_.requireAlive();
    if (!tree) return {};

    // Each client's frame: its ancestor whose parent is the root, one level of every client a batch.
    std::vector<uint32_t> frames(clients.size(), 0);
    if (managed) {
        for (size_t i = 0; i < clientTrees.size(); ++i) frames[i] = clients[i];
        for (int depth = 0; depth < 64; ++depth) {
            std::vector<std::pair<size_t, xcb_query_tree_cookie_t>> climbing;
            for (size_t i = 0; i < clientTrees.size(); ++i) {
                if (clientFailed[i] || parents[i] == root || parents[i] == 0) continue;
                frames[i] = parents[i];
                climbing.emplace_back(i, xcb_query_tree(connection, parents[i]));
            }
            if (climbing.empty()) break;
            for (auto& [i, cookie] : climbing) {
                bool failed = false;
                auto parentTree = xcbReply(connection, xcb_query_tree_reply, cookie, failed);
                if (failed || !parentTree) {
                    clientFailed[i] = true;
                    continue;
                }
                parents[i] = parentTree->parent;
            }
        }
    }

    std::unordered_map<uint32_t, size_t> stackIndex;
    for (size_t i = 0; i < stacking.size(); ++i) stackIndex[stacking[i]] = i;

    struct Entry {
        size_t stack;
        size_t order;
        ClientWindow window;
    };
    std::vector<Entry> entries;
    std::unordered_set<uint32_t> seen;

    if (managed) {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clientFailed[i] || !clientInfo[i]) continue;
            const ClientWindow& info = *clientInfo[i];
            if (!includeHidden && (!info.isViewable || info.isHidden)) continue;
            size_t stack = stackIndex.count(frames[i]) ? stackIndex[frames[i]] : 0;
            entries.push_back({stack, i, info});
            seen.insert(frames[i]);
            seen.insert(clients[i]);
        }
    }
    // Windows straight on the root: every app window without a window manager, and menus, tooltips
    // and other override-redirect windows with one.
    std::vector<std::pair<size_t, DescriptionRequests>> rootRequests;
    for (size_t i = 0; i < stacking.size(); ++i) {
        const auto& attributes = rootAttributes[i];
        if (seen.count(stacking[i]) || !attributes) continue;
        if (managed && !attributes->override_redirect) continue;
        bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!viewable && !includeHidden) continue;
        rootRequests.emplace_back(i, requestDescription(stacking[i]));
    }
    std::vector<Entry> rootEntries;
    for (auto& [i, requests] : rootRequests) {
        bool failed = false;
        auto info = describe(stacking[i], requests, rootAttributes[i]->override_redirect, failed);
        if (failed || !info) continue;
        bool viewable = rootAttributes[i]->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!viewable && !info->isHidden) continue;  // never shown: a leader or helper window
        rootEntries.push_back({i, 0, *info});
    }
    // Windows that do not name their process (Tk's): the server says which client made them.
    std::vector<ClientWindow*> unnamed;
    for (auto* list : {&entries, &rootEntries}) {
        for (auto& entry : *list) {
            if (entry.window.pid == 0) unnamed.push_back(&entry.window);
        }
    }
    std::vector<uint32_t> unnamedIDs;
    for (const ClientWindow* window : unnamed) unnamedIDs.push_back(window->windowID);
    std::vector<pid_t> unnamedPIDs = x11ClientProcessIDs(connection, unnamedIDs);
    for (size_t i = 0; i < unnamed.size(); ++i) unnamed[i]->pid = unnamedPIDs[i];
    for (auto& entry : rootEntries) {
        if (entry.window.pid != 0) entries.push_back(std::move(entry));
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.stack != b.stack) return a.stack > b.stack;
        return a.order > b.order;
    });
    // A list read while the connection broke is made of failed requests.
    noticeXcbBreak(display_, connection);
    connection_.requireAlive();
    std::vector<ClientWindow> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.window));
    return result;
}

std::vector<ClientWindow> X11WindowServer::clientWindows() { return listWindows(true); }

std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() {
    std::vector<WindowInfo> windows;
    for (const ClientWindow& window : listWindows(false)) {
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
    std::lock_guard lock(mutex_);
    requireDisplay();
    Window root = DefaultRootWindow(display_);
    std::vector<DisplayInfo> result;

    // The outputs in three batches: the screen's resources (with the work area beside them), every
    // output, the CRTCs of the connected ones.
    xcb_connection_t* connection = xcbConnection(display_);
    auto workAreaCookie = requestProperty(connection, root, static_cast<uint32_t>(atoms_->workArea));
    auto desktopCookie = requestProperty(connection, root, static_cast<uint32_t>(atoms_->currentDesktop));
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr && randr->present) {
        auto resourcesCookie = xcb_randr_get_screen_resources_current(connection, root);
        auto primaryCookie = xcb_randr_get_output_primary(connection, root);
        auto resources = xcbReply(connection, xcb_randr_get_screen_resources_current_reply, resourcesCookie);
        auto primaryReply = xcbReply(connection, xcb_randr_get_output_primary_reply, primaryCookie);
        uint32_t primary = primaryReply ? primaryReply->output : 0;
        if (resources) {
            const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
            int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
            std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
            for (int i = 0; i < count; ++i) {
                outputCookies.push_back(xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp));
            }
            std::vector<std::pair<int, xcb_randr_get_crtc_info_cookie_t>> crtcCookies;
            for (int i = 0; i < count; ++i) {
                auto output = xcbReply(connection, xcb_randr_get_output_info_reply, outputCookies[static_cast<size_t>(i)]);
                if (output && output->connection == XCB_RANDR_CONNECTION_CONNECTED && output->crtc) {
                    crtcCookies.emplace_back(
                        i, xcb_randr_get_crtc_info(connection, output->crtc, resources->config_timestamp));
                }
            }
            for (auto& [i, cookie] : crtcCookies) {
                auto crtc = xcbReply(connection, xcb_randr_get_crtc_info_reply, cookie);
                if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
                DisplayInfo info;
                info.displayID = outputs[i];
                info.frame = {{static_cast<double>(crtc->x), static_cast<double>(crtc->y)},
                              {static_cast<double>(crtc->width), static_cast<double>(crtc->height)}};
                info.visibleFrame = info.frame;
                info.isPrimary = outputs[i] == primary;
                result.push_back(info);
            }
        }
    }
    auto workAreas = propertyItems(xcbReply(connection, xcb_get_property_reply, workAreaCookie).get());
    auto desktops = propertyItems(xcbReply(connection, xcb_get_property_reply, desktopCookie).get());
    noticeXcbBreak(display_, connection);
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
    size_t desktop = desktops.empty() ? 0 : desktops[0];
    if (workAreas.size() >= (desktop + 1) * 4) {
        // The origin is signed, as Xlib reads it.
        Rect area{{static_cast<double>(static_cast<int32_t>(workAreas[desktop * 4])),
                   static_cast<double>(static_cast<int32_t>(workAreas[desktop * 4 + 1]))},
                  {static_cast<double>(workAreas[desktop * 4 + 2]), static_cast<double>(workAreas[desktop * 4 + 3])}};
        for (DisplayInfo& info : result) {
            double minX = std::max(info.frame.minX(), area.minX()), maxX = std::min(info.frame.maxX(), area.maxX());
            double minY = std::max(info.frame.minY(), area.minY()), maxY = std::min(info.frame.maxY(), area.maxY());
            if (maxX > minX && maxY > minY) info.visibleFrame = {{minX, minY}, {maxX - minX, maxY - minY}};
        }
    }
    connection_.requireAlive();
    return result;
}

bool X11WindowServer::canCaptureScreen() {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    return capture_->canCapture() && !connection_.lost();
}

std::optional<RGBAImage> X11WindowServer::captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                                        std::chrono::milliseconds /*timeout*/) {
    // The X server answers for itself, not for the app that owns the window, so a stopped app
    // cannot hold the capture up: each request is answered at once.
    std::lock_guard lock(mutex_);
    requireDisplay();
    auto image = capture_->capture(windowID, pixelWidth, pixelHeight);
    connection_.requireAlive();
    return image;
}

std::optional<uint32_t> X11WindowServer::activeWindow() {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    xcb_connection_t* connection = xcbConnection(display_);
    uint32_t root = static_cast<uint32_t>(DefaultRootWindow(display_));
    // The window manager's active window, and the input focus for when there is none: one batch.
    auto activeCookie = requestProperty(connection, root, static_cast<uint32_t>(atoms_->activeWindow));
    auto focusCookie = xcb_get_input_focus(connection);
    auto active = propertyItems(xcbReply(connection, xcb_get_property_reply, activeCookie).get());
    auto focus = xcbReply(connection, xcb_get_input_focus_reply, focusCookie);
    noticeXcbBreak(display_, connection);
    if (connection_.lost()) return std::nullopt;
    if (!active.empty() && active[0] != 0) return active[0];
    // Without a window manager: the top-level window that holds the input focus.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root) {
        return std::nullopt;
    }
    uint32_t top = focus->focus;
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = xcbReply(connection, xcb_query_tree_reply, xcb_query_tree(connection, top));
        if (!tree) {
            noticeXcbBreak(display_, connection);
            return std::nullopt;
        }
        if (tree->parent == root || tree->parent == 0) break;
        top = tree->parent;
    }
    return top;
}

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
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display_, window);
        XSync(display_, False);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
            XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
    }
    return !trap.failed() && !connection_.lost();
}

}  // namespace tactory
