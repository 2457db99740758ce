#include "LinuxPlatform.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "AccessibilityDiagnosis.h"
#include "DBusNotifications.h"
#include "GLibMainLoop.h"
#include "LinuxAccessibility.h"
#include "LinuxInputEvents.h"
#include "LinuxPermissionRequests.h"
#include "LinuxSession.h"
#include "LinuxTexts.h"
#include "LinuxWindowSystem.h"
#include "LinuxWorkspace.h"
#include "MadeOnFirstUse.h"

namespace tactory {
namespace {

// Linux keeps no permission database: access is decided by the session itself.
class LinuxPermissionStore final : public PermissionStore {
public:
    std::optional<std::string> systemDatabasePath() override { return std::nullopt; }
    std::optional<std::string> userDatabasePath() override { return std::nullopt; }
};

// Sleeps in slices, reading the apps' accessibility events between them once the accessibility
// service is in use: an event that came during a pause is then known from when it came, not from
// the first read after the pause, and the wait for an action's changes does not take the whole
// pause's events as just arrived.
class SteadyClock final : public Clock {
public:
    explicit SteadyClock(std::function<void()> betweenSlices) : betweenSlices_(std::move(betweenSlices)) {}

    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::nanoseconds duration) override {
        if (duration.count() <= 0) return;
        auto until = std::chrono::steady_clock::now() + duration;
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            betweenSlices_();
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, slice));
        }
    }
    double wallSecondsSince1970() override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

private:
    static constexpr std::chrono::milliseconds slice{5};
    std::function<void()> betweenSlices_;
};

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(const LinuxSession& session)
        : accessibility_([&session] { return makeLinuxAccessibility(session); }),
          windows_([&session] { return makeLinuxWindowSystem(session); }),
          input_([this, &session] { return std::make_unique<LinuxInputEvents>(session, &accessibility_.get(), &windows_.get()); }),
          workspace_([this, &session] {
              return std::make_unique<LinuxWorkspace>(session, [this]() -> WindowSystem& { return windows_.get(); });
          }),
          notifications_([&session] { return std::make_unique<DBusNotifications>(session.sessionBusAddress); }),
          clock_([this] {
              if (auto* accessibility = accessibility_.ifMade()) accessibility->readWaitingEvents();
          }),
          overlays_([&session] { return makeLinuxOverlayWindows(session); }) {}

    std::string backendName() const override { return "linux"; }
    Accessibility& accessibility() override { return accessibility_.get(); }
    WindowServer& windows() override { return windows_.get(); }
    InputEvents& input() override { return input_.get(); }
    Workspace& workspace() override { return workspace_.get(); }
    Notifications& notifications() override { return notifications_.get(); }
    MainLoop& mainLoop() override { return mainLoop_; }
    PermissionStore& permissions() override { return permissions_; }
    Clock& clock() override { return clock_; }
    OverlayWindows* overlays() override { return &overlays_.get(); }
    const PlatformTexts& texts() override { return texts_; }
    PermissionRequests* permissionRequests() override { return &permissionRequests_; }
    std::string setupProblem() const override { return LinuxSession::current().problem(); }
    std::string desktopProblem() const override {
        const LinuxSession& session = LinuxSession::current();
        // The display as it is now: its server may have ended, or come back, since the session began.
        std::string display = session.display || session.usesWaylandWindowSystem() ? windows_.get().displayProblem()
                                                                                    : session.windowSystemProblem();
        if (display.empty() && session.accessibilityBusProblem().empty()) return "";
        return session.problem(display);
    }
    std::string accessibilityProblem() override {
        if (accessibility_.get().isProcessTrusted()) return "";
        return diagnoseAccessibility(LinuxSession::current());
    }
    std::string accessibilityServiceProblem() override {
        if (std::string lost = accessibility_.get().busProblem(); !lost.empty()) return lost;
        return diagnoseAccessibilityService(LinuxSession::current());
    }
    std::string screenCaptureProblem() override {
        if (windows_.get().canCaptureScreen()) return "";
        std::string problem = windows_.get().displayProblem();
        if (!problem.empty()) return problem;
        if (LinuxSession::current().usesWaylandWindowSystem()) {
            return "The Wayland compositor offers no screen capture (wlroots' screencopy): snapshots have no "
                   "screenshot. sway offers it; check that nothing in its configuration hides it from clients.";
        }
        return "The X11 display cannot be captured: the X server refuses to read its screen.";
    }
    std::string desktopGrants() override { return LinuxSession::current().waylandSummary(); }

private:
    LinuxTexts texts_;
    // Each made when first asked for; the ones below depend on the ones above.
    // Mutable: the desktop's problem asks the window server's live connection.
    mutable MadeOnFirstUse<LinuxAccessibilityService> accessibility_;
    mutable MadeOnFirstUse<WindowSystem> windows_;
    MadeOnFirstUse<LinuxInputEvents> input_;
    MadeOnFirstUse<LinuxWorkspace> workspace_;
    MadeOnFirstUse<DBusNotifications> notifications_;
    GLibMainLoop mainLoop_;
    LinuxPermissionStore permissions_;
    LinuxPermissionRequests permissionRequests_;
    SteadyClock clock_;
    MadeOnFirstUse<OverlayWindows> overlays_;
};

}  // namespace

std::unique_ptr<Platform> makeLinuxPlatform() {
    // The platform is made even when parts of the session are missing, so that `doctor` can say
    // which; the services that need a missing part say so when they are used.
    return std::make_unique<LinuxPlatform>(LinuxSession::current());
}

}  // namespace tactory
