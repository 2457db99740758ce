/*
 * Answers questions about windows, displays, focus and capture by asking sway anew each time; no
 * window list is kept between calls. Window queries start in windows(), which fetches the tree,
 * sets or clears the problem text and returns the windows front to back for the caller to filter
 * or search. The mutex guards the IPC client, the problem text and the lazily made screencopy
 * client. It is not recursive, so a method must let windows() return before locking it. The
 * origins class holds a window system of its own and uses the same list to place accessible
 * content.
 */
#include "SwayWindowSystem.h"

#include <algorithm>
#include <cmath>

#include "WlrScreencopy.h"

namespace tactory {
namespace {

WindowInfo windowInfo(const SwayWindow& window) {
    WindowInfo info;
    info.windowID = window.id;
    info.ownerPID = window.pid;
    info.bounds = window.content;
    info.title = window.title;
    if (!window.appID.empty()) info.ownerName = window.appID;
    return info;
}

bool overlaps(const Rect& a, const Rect& b) { return a.intersects(b); }

}  // namespace

// The excess is halved and rounded down: an 852 x 652 buffer for an 800 x 600 window has 52 extra
// each way, so the origin moves 26 left and 26 up. Equal sizes, an excess in one direction only,
// or one of 400 or more leave the origin where it is.
Point waylandContentOrigin(const Rect& window, Size contentSize) {
    Point origin = window.origin;
    double extraWidth = contentSize.width - window.size.width;
    double extraHeight = contentSize.height - window.size.height;
    // A buffer bigger than the window on both sides is the window with its shadow around it.
    if (extraWidth > 0 && extraHeight > 0 && extraWidth < 400 && extraHeight < 400) {
        origin.x -= std::floor(extraWidth / 2);
        origin.y -= std::floor(extraHeight / 2);
    }
    return origin;
}

SwayWindowSystem::SwayWindowSystem(std::string swaySocket, std::string waylandDisplay)
    : ipc_(std::move(swaySocket)), waylandDisplay_(std::move(waylandDisplay)) {}

SwayWindowSystem::~SwayWindowSystem() = default;

std::optional<std::vector<SwayWindow>> SwayWindowSystem::windows() {
    // Held through the whole exchange, because the error text read below belongs to this ask and
    // another thread's question would overwrite it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto tree = ipc_.ask(SwayMessage::getTree);
    if (!tree) {
        // Kept apart from the client's own error, which the next ask from displays() or
        // activateWindow() clears.
        problem_ = "The Wayland session's compositor does not answer: " + ipc_.error() +
                   ". Check that sway runs and that SWAYSOCK names its socket.";
        return std::nullopt;
    }
    problem_.clear();
    return swayWindows(*tree);
}

std::optional<std::vector<WindowInfo>> SwayWindowSystem::onScreenWindows() {
    // An absent result means that sway did not answer; an empty list means that no window is
    // visible.
    auto all = windows();
    if (!all) return std::nullopt;
    std::vector<WindowInfo> shown;
    for (const SwayWindow& window : *all) {
        if (window.visible) shown.push_back(windowInfo(window));
    }
    return shown;
}

std::vector<DisplayInfo> SwayWindowSystem::displays() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto outputs = ipc_.ask(SwayMessage::getOutputs);
    // A failed question gives an empty list and leaves the problem text untouched.
    return outputs ? swayOutputs(*outputs) : std::vector<DisplayInfo>{};
}

bool SwayWindowSystem::canCaptureScreen() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made on first use and then kept, so that the availability it remembers serves later calls.
    if (!screencopy_) screencopy_ = std::make_unique<WlrScreencopy>(waylandDisplay_);
    return screencopy_->available();
}

// The two requested pixel sizes are ignored: the image has the size of the buffer that the
// compositor describes. A hidden window gives no image, since its place on the screen shows
// something else.
std::optional<RGBAImage> SwayWindowSystem::captureWindow(uint32_t windowID, int, int, std::chrono::milliseconds timeout) {
    auto all = windows();
    if (!all) return std::nullopt;
    auto found = std::find_if(all->begin(), all->end(), [windowID](const SwayWindow& w) { return w.id == windowID; });
    if (found == all->end() || !found->visible) return std::nullopt;
    // Locked only after windows() has returned, because that call takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!screencopy_) screencopy_ = std::make_unique<WlrScreencopy>(waylandDisplay_);
    return screencopy_->capture(found->content, timeout);
}

// An absent note means that nothing covers the window, but also that sway did not answer or the
// window is unknown.
std::optional<std::string> SwayWindowSystem::captureNote(uint32_t windowID) {
    auto all = windows();
    if (!all) return std::nullopt;
    auto found = std::find_if(all->begin(), all->end(), [windowID](const SwayWindow& w) { return w.id == windowID; });
    if (found == all->end()) return std::nullopt;
    if (!found->visible) {
        return std::string("The window is not on screen, and this compositor captures only what is on screen: the "
                           "screenshot could not be taken.");
    }
    std::vector<std::string> covering;
    // The list runs front to back, so only the entries before this window can lie over it. The
    // overlap test drops those that merely sort earlier.
    for (auto other = all->begin(); other != found; ++other) {
        if (other->visible && overlaps(other->content, found->content)) {
            covering.push_back(other->title.empty() ? other->appID : other->title);
        }
    }
    if (covering.empty()) return std::nullopt;
    std::string names;
    for (const std::string& name : covering) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return "Part of the window is covered by " + names +
           ", and this compositor captures only what is on screen: the screenshot shows what covers it there.";
}

bool SwayWindowSystem::isConnected() { return windows().has_value(); }

std::string SwayWindowSystem::displayProblem() {
    // Asks afresh instead of returning the stored text, so a problem that has passed reads as
    // empty. The lock follows the call because windows() takes it too.
    if (windows()) return "";
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

std::vector<ClientWindow> SwayWindowSystem::clientWindows() {
    std::vector<ClientWindow> listed;
    auto all = windows();
    if (!all) return listed;
    for (const SwayWindow& window : *all) {
        ClientWindow client;
        client.windowID = window.id;
        client.pid = window.pid;
        client.bounds = window.content;
        client.isViewable = window.visible;
        client.isHidden = !window.visible;
        client.title = window.title;
        if (!window.appID.empty()) {
            client.wmClassInstance = window.appID;
            client.wmClassName = window.appID;
            // Left out for Xwayland windows, whose appID normally holds an X11 class.
            if (!window.xwayland) client.gtkApplicationID = window.appID;
        }
        listed.push_back(std::move(client));
    }
    return listed;
}

std::optional<uint32_t> SwayWindowSystem::activeWindow() {
    auto all = windows();
    // Absent covers both a silent sway and a tree in which no listed window has the focus.
    if (!all) return std::nullopt;
    for (const SwayWindow& window : *all) {
        if (window.focused) return window.id;
    }
    return std::nullopt;
}

bool SwayWindowSystem::activateWindow(uint32_t windowID) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto reply = ipc_.ask(SwayMessage::runCommand, "[con_id=" + std::to_string(windowID) + "] focus");
    // sway answers with an array holding one result per command. A single command is sent, for
    // example [con_id=12] focus, so the first entry decides.
    if (!reply || !reply->is_array() || reply->empty()) return false;
    const auto& first = reply->front();
    return first.is_object() && first.value("success", false);
}

std::optional<Point> SwayWindowOrigins::contentOrigin(pid_t pid, const std::string& title, Size contentSize) {
    auto all = windows_.windows();
    if (!all) return std::nullopt;
    // Points into the fetched list, which therefore has to outlive it.
    const SwayWindow* best = nullptr;
    for (const SwayWindow& window : *all) {
        if (window.pid != pid || window.xwayland) continue;
        bool titled = !title.empty() && window.title == title;
        // The process's frontmost native window is the fallback. The first one with the right
        // title replaces it, and no later window can replace that. An empty title matches nothing,
        // so the fallback stays.
        if (!best || (titled && best->title != title)) best = &window;
    }
    if (!best) return std::nullopt;
    return waylandContentOrigin(best->content, contentSize);
}

std::vector<pid_t> SwayWindowOrigins::processesAt(Point point) {
    std::vector<pid_t> pids;
    auto all = windows_.windows();
    if (!all) return pids;
    // A process is listed once, at the place of its frontmost window under the point.
    for (const SwayWindow& window : *all) {
        if (window.visible && window.pid > 0 && window.content.contains(point) &&
            std::find(pids.begin(), pids.end(), window.pid) == pids.end()) {
            pids.push_back(window.pid);
        }
    }
    return pids;
}

bool SwayWindowOrigins::extentsRelativeToWindow(pid_t pid) {
    auto all = windows_.windows();
    if (!all) return true;
    for (const SwayWindow& window : *all) {
        // A single Xwayland window answers for the whole process. Without one, or without an
        // answer from sway, the extents count as relative.
        if (window.pid == pid && window.xwayland) return false;
    }
    return true;
}

}  // namespace tactory
