#pragma once

// The seam's services over one simulated desktop. Each holds a reference to the shared Desktop and
// takes its lock for every call.

#include <condition_variable>
#include <deque>
#include <thread>

#include "SimDesktop.h"

namespace tactory::sim {

// The bundle identifier of the simulated settings app that settings links open.
inline constexpr const char* simSettingsBundleIdentifier = "com.apple.systempreferences";

class SimAccessibility final : public Accessibility {
public:
    explicit SimAccessibility(Desktop& desktop) : desktop_(desktop) {}

    bool isProcessTrusted() override;
    AXElement applicationElement(pid_t pid) override;
    AXElement systemWideElement() override;
    AXResult<std::vector<std::string>> attributeNames(const AXElement& element) override;
    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override;
    AXError performAction(const AXElement& element, std::string_view action) override;
    AXResult<AXElement> elementAtPosition(const AXElement& applicationOrSystemWide, Point point) override;
    AXResult<pid_t> processIdentifier(const AXElement& element) override;

private:
    AXResult<AXValue> systemWideAttribute(std::string_view attribute);
    Desktop& desktop_;
};

// Hit testing and primary actions, shared by the accessibility service and the input service.
std::optional<NodeRef> hitTest(const Desktop& desktop, std::optional<size_t> app, Point point);
// The first `limit` characters (code points) of a text: what an element with a text limit keeps.
std::string limitedText(const std::string& text, int64_t limit);
// Performs the action on the node, records it with `route`, and returns the outcome.
AXError performNodeAction(Desktop& desktop, const NodeRef& ref, const std::string& action, const char* route);
// The attribute value as a read sees it: derived attributes first, then the declared ones.
AXResult<AXValue> readNodeAttribute(const Desktop& desktop, const NodeRef& ref, std::string_view attribute);

class SimWindowServer final : public WindowServer {
public:
    explicit SimWindowServer(Desktop& desktop) : desktop_(desktop) {}
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;
    std::vector<DisplayInfo> displays() override;
    bool canCaptureScreen() override;
    std::optional<RGBAImage> captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                           std::chrono::milliseconds timeout) override;

private:
    Desktop& desktop_;
};

class SimInput final : public InputEvents {
public:
    explicit SimInput(Desktop& desktop) : desktop_(desktop) {}
    PostResult postMouse(const MouseEvent& event, const EventTarget& target) override;
    PostResult postKey(const KeyEvent& event, const EventTarget& target) override;
    PostResult postScroll(const ScrollEvent& event, const EventTarget& target) override;

private:
    // The app an event goes to: the target's process on the app path; on the global path the owner of
    // the frontmost window under `point` (or the frontmost app when no point is given).
    std::optional<size_t> receivingApp(const EventTarget& target, std::optional<Point> point, PostResult& result);
    // The clickable element under the point, if any.
    std::optional<NodeRef> clickableAt(size_t app, Point point) const;
    Desktop& desktop_;
    // Where the last button press landed, per path: a release performs an action only over the
    // element the press was on, so a drag presses nothing.
    std::map<std::pair<InputRoute, MouseEventType>, std::optional<std::pair<size_t, int>>> pressed_;
};

class SimPrivateWindowEvents final : public PrivateWindowEvents {
public:
    explicit SimPrivateWindowEvents(Desktop& desktop) : desktop_(desktop) {}
    bool hasSymbol(std::string_view name) override;
    int32_t processSerialNumber(pid_t pid, ProcessSerialNumber& serialNumber) override;
    int32_t postEventRecord(const ProcessSerialNumber& serialNumber, const std::vector<uint8_t>& record) override;
    PostResult postToPid(pid_t pid, const PrivateMouseEvent& event) override;

private:
    Desktop& desktop_;
};

// The event log's name of a mouse event type ("moved", "leftDown", ...).
const char* mouseEventTypeName(MouseEventType type);

class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(Desktop& desktop) : desktop_(desktop) {}
    std::vector<RunningApp> runningApplications() override;
    std::optional<RunningApp> frontmostApplication() override;
    std::optional<RunningApp> runningApplication(pid_t pid) override;
    bool activate(pid_t pid, bool allWindows) override;
    bool unhide(pid_t pid) override;
    LaunchOutcome launchApplication(const std::string& path, std::chrono::milliseconds timeout) override;
    bool openApplication(const std::string& bundleIdentifier) override;
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override;
    bool openURL(const std::string& url) override;
    std::vector<InstalledApp> installedApplications() override;
    std::vector<RecentAppUse> recentApplications() override;
    std::optional<RGBAImage> applicationIcon(const std::string& path, int pixelSize) override;

private:
    RunningApp describe(const App& app) const;
    bool activateLocked(size_t app);
    bool openApplicationLocked(const std::string& bundleIdentifier);
    Desktop& desktop_;
};

class SimNotifications final : public Notifications {
public:
    explicit SimNotifications(Desktop& desktop) : desktop_(desktop) {}
    bool post(const std::string& name, const std::optional<std::string>& payload) override;
    std::shared_ptr<void> observe(const std::string& name, Observer observer) override;

private:
    struct Registry {
        std::mutex mutex;
        uint64_t nextID = 1;
        std::map<uint64_t, std::pair<std::string, std::shared_ptr<Observer>>> observers;
    };
    Desktop& desktop_;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

class SimClock final : public Clock {
public:
    explicit SimClock(Desktop& desktop) : desktop_(desktop) {}
    TimePoint now() override;
    void sleep(std::chrono::nanoseconds duration) override;
    double wallSecondsSince1970() override;

private:
    Desktop& desktop_;
};

// A task queue served by `run` and `runFor`; timers fire on the virtual clock.
class SimMainLoop final : public MainLoop {
public:
    explicit SimMainLoop(Desktop& desktop) : desktop_(desktop), mainThread_(std::this_thread::get_id()) {}
    void run() override;
    void quit() override;
    bool isMainThread() override;
    void performOnMain(const std::function<void()>& task) override;
    void performOnMainAsync(std::function<void()> task) override;
    std::shared_ptr<void> schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void runFor(std::chrono::milliseconds slice) override;

private:
    struct Timer {
        int64_t dueNanoseconds;
        uint64_t order;
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // Runs queued tasks and due timers; returns whether anything ran.
    bool serve();

    Desktop& desktop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Timer> timers_;
    uint64_t nextTimer_ = 0;
    std::thread::id mainThread_;
    bool running_ = false;
    bool quitRequested_ = false;
};

class SimPermissionStore final : public PermissionStore {
public:
    explicit SimPermissionStore(Desktop& desktop) : desktop_(desktop) {}
    std::optional<std::string> systemDatabasePath() override;
    std::optional<std::string> userDatabasePath() override;

private:
    Desktop& desktop_;
};

}  // namespace tactory::sim
