/*
 * One object plays every service that the platform interface hands out and takes its answers from
 * a state struct shared with the test. The test may fill or edit that struct at any time, and the
 * next call sees the change; launches, opened URLs and sleeps are written back for the test to
 * check. The guard creates the state, installs the object as the current platform and sets the
 * platform to null at its end, so it has to outlive the code under test.
 */
#pragma once

// A small in-memory desktop for tests of app discovery and permissions: running, installed and
// recently used apps, a launcher that can make an app appear, a clock whose sleeps cost no time,
// and the permission answers. Services these tests do not use answer with failures.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace tactory::testing {

struct FakeDesktopState {
    std::vector<RunningApp> running;
    // Must name an entry of `running` to have an effect: the frontmost app is looked up there, and
    // an unknown pid gives none.
    std::optional<pid_t> frontmostPID;
    std::vector<InstalledApp> installed;
    std::vector<RecentAppUse> recent;
    // Launching the app at a path adds this app to `running` (or fails with the message when set).
    struct Launchable {
        std::string path;
        RunningApp app;
        std::string errorMessage;
    };
    std::vector<Launchable> launchable;
    std::vector<std::string> launchedPaths;
    std::vector<std::string> openedURLs;
    // Stands still unless the test changes it; sleeping moves sleptSeconds alone.
    double wallSeconds = 0;
    // Both the total time slept and the reading of the monotonic clock, which therefore starts at
    // zero: 1.5 here makes now() 1,500,000,000 ns.
    double sleptSeconds = 0;
    bool trusted = false;
    bool canCapture = false;
    std::optional<std::string> systemDatabasePath;
};

// Platform is the one public base. The service bases are private by the default of `class`, so
// outside code reaches them through the accessors below, where the conversion from *this is
// allowed.
class FakeWorkspaceDesktop final : public Platform, Accessibility, WindowServer, InputEvents, Workspace,
                                   Notifications, MainLoop, PermissionStore, Clock {
public:
    // Shares ownership of the state, so the test can go on reading it after this object is
    // destroyed.
    explicit FakeWorkspaceDesktop(std::shared_ptr<FakeDesktopState> state) : state_(std::move(state)) {}

    std::string backendName() const override { return "fake"; }
    Accessibility& accessibility() override { return *this; }
    WindowServer& windows() override { return *this; }
    InputEvents& input() override { return *this; }
    Workspace& workspace() override { return *this; }
    Notifications& notifications() override { return *this; }
    MainLoop& mainLoop() override { return *this; }
    PermissionStore& permissions() override { return *this; }
    Clock& clock() override { return *this; }

    // Accessibility
    bool isProcessTrusted() override { return state_->trusted; }
    // The elements are default-constructed, and reading or acting on them yields AXError::failure.
    AXElement applicationElement(pid_t) override { return {}; }
    AXElement systemWideElement() override { return {}; }
    AXResult<std::vector<std::string>> attributeNames(const AXElement&) override { return AXError::failure; }
    AXResult<AXValue> copyAttributeValue(const AXElement&, std::string_view) override { return AXError::failure; }
    AXResult<bool> isAttributeSettable(const AXElement&, std::string_view) override { return AXError::failure; }
    AXError setAttributeValue(const AXElement&, std::string_view, const AXValue&) override { return AXError::failure; }
    AXResult<std::vector<std::string>> copyActionNames(const AXElement&) override { return AXError::failure; }
    AXError performAction(const AXElement&, std::string_view) override { return AXError::failure; }
    AXResult<AXElement> elementAtPosition(const AXElement&, Point) override { return AXError::failure; }
    AXResult<pid_t> processIdentifier(const AXElement&) override { return AXError::failure; }

    // Windows
    std::optional<std::vector<WindowInfo>> onScreenWindows() override { return std::vector<WindowInfo>{}; }
    // With no displays, no windows and no capture image, code under test sees an empty screen even
    // when canCapture is true.
    std::vector<DisplayInfo> displays() override { return {}; }
    bool canCaptureScreen() override { return state_->canCapture; }
    std::optional<RGBAImage> captureWindow(uint32_t, int, int, std::chrono::milliseconds) override {
        return std::nullopt;
    }

    // Input
    PostResult postMouse(const MouseEvent&, const EventTarget&) override { return {PostStatus::unsupported, ""}; }
    PostResult postKey(const KeyEvent&, const EventTarget&) override { return {PostStatus::unsupported, ""}; }
    PostResult postScroll(const ScrollEvent&, const EventTarget&) override { return {PostStatus::unsupported, ""}; }

    // Workspace
    std::vector<RunningApp> runningApplications() override { return state_->running; }
    std::optional<RunningApp> frontmostApplication() override {
        if (state_->frontmostPID) return runningApplication(*state_->frontmostPID);
        return std::nullopt;
    }
    std::optional<RunningApp> runningApplication(pid_t pid) override {
        for (const auto& app : state_->running) {
            if (app.pid == pid) return app;
        }
        return std::nullopt;
    }
    bool activate(pid_t, bool) override { return true; }
    bool unhide(pid_t) override { return true; }
    LaunchOutcome launchApplication(const std::string& path, std::chrono::milliseconds) override {
        // Recorded before the lookup, so failed launches and unknown paths are listed too, in call
        // order.
        state_->launchedPaths.push_back(path);
        // The first entry with the path decides. An entry with an error message leaves `running`
        // untouched; a successful one stays launchable, so launching it twice adds the app twice.
        for (const auto& launchable : state_->launchable) {
            if (launchable.path != path) continue;
            if (!launchable.errorMessage.empty()) return {std::nullopt, launchable.errorMessage};
            state_->running.push_back(launchable.app);
            return {launchable.app.pid, ""};
        }
        return {std::nullopt, "The application at " + path + " could not be launched."};
    }
    bool openApplication(const std::string&) override { return false; }
    // Searches `installed` by exact identifier; an app that is merely running has no path here.
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override {
        for (const auto& app : state_->installed) {
            if (app.bundleIdentifier == bundleIdentifier) return app.path;
        }
        return std::nullopt;
    }
    bool openURL(const std::string& url) override {
        state_->openedURLs.push_back(url);
        return true;
    }
    std::vector<InstalledApp> installedApplications() override { return state_->installed; }
    std::vector<RecentAppUse> recentApplications() override { return state_->recent; }
    std::optional<RGBAImage> applicationIcon(const std::string&, int) override { return std::nullopt; }

    // Notifications
    bool post(const std::string&, const std::optional<std::string>&) override { return false; }
    // The observer is dropped and the handle is null, so no notification ever reaches it.
    std::shared_ptr<void> observe(const std::string&, Observer) override { return nullptr; }

    // Main loop
    void run() override {}
    void quit() override {}
    bool isMainThread() override { return false; }
    // Runs the task at once on the calling thread, although isMainThread answers false. Code that
    // hands work to the main thread thus needs no running loop.
    void performOnMain(const std::function<void()>& task) override { task(); }
    // The task has finished before this returns, unlike with a real queue, so a caller must not
    // hold a lock that the task takes.
    void performOnMainAsync(std::function<void()> task) override { task(); }
    // The task is discarded, so timed work does not happen on this desktop.
    std::shared_ptr<void> schedule(std::chrono::milliseconds, std::function<void()>) override { return nullptr; }
    // Returns at once without advancing the clock; code that waits this way sees no time pass.
    void runFor(std::chrono::milliseconds) override {}

    // Permission store
    std::optional<std::string> systemDatabasePath() override { return state_->systemDatabasePath; }
    std::optional<std::string> userDatabasePath() override { return std::nullopt; }

    // Clock
    TimePoint now() override { return TimePoint(std::chrono::nanoseconds(static_cast<int64_t>(state_->sleptSeconds * 1e9))); }
    // The count is in nanoseconds: a 250 ms sleep is 250,000,000 and adds 0.25. A loop that sleeps
    // until a deadline therefore ends without real waiting.
    void sleep(std::chrono::nanoseconds duration) override { state_->sleptSeconds += duration.count() / 1e9; }
    double wallSecondsSince1970() override { return state_->wallSeconds; }

private:
    std::shared_ptr<FakeDesktopState> state_;
};

// Installs a fake desktop as the process's platform for the life of the guard.
class FakeDesktopGuard {
public:
    FakeDesktopGuard() : state(std::make_shared<FakeDesktopState>()) {
        setCurrentPlatform(std::make_unique<FakeWorkspaceDesktop>(state));
    }
    // Sets null instead of bringing back an earlier platform, so guards should not be nested.
    ~FakeDesktopGuard() { setCurrentPlatform(nullptr); }
    std::shared_ptr<FakeDesktopState> state;
};

// Fills four fields; the others keep the defaults of RunningApp, and a test that needs them sets
// them on the returned value.
inline RunningApp runningApp(pid_t pid, std::string name, std::optional<std::string> bundleIdentifier,
                             ActivationPolicy policy = ActivationPolicy::regular) {
    RunningApp app;
    app.pid = pid;
    app.name = std::move(name);
    app.bundleIdentifier = std::move(bundleIdentifier);
    app.activationPolicy = policy;
    return app;
}

}  // namespace tactory::testing
