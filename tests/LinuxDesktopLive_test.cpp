// The Linux backend against a real app on a live desktop. tests/e2e/linux-desktop.sh brings up the
// headless desktop, starts the app and names it here through TACTORY_LIVE_APP_PID and
// TACTORY_LIVE_APP_ID; without them these tests are skipped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/linux/LinuxSession.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/X11WindowServer.h"

using namespace tactory;

namespace {

// Rebuilds the session, window server and workspace for each test, so no test depends on objects
// left by another. The app itself is shared: what a test does to it, such as activating it, stays
// in effect for the next.
class LinuxDesktopLive : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pid = std::getenv("TACTORY_LIVE_APP_PID");
        const char* id = std::getenv("TACTORY_LIVE_APP_ID");
        // A skip in SetUp also keeps the test body from running, so the bodies may use windows_
        // and workspace_ without a null check.
        if (!pid || !id || !std::getenv("DISPLAY")) GTEST_SKIP() << "no live app (run tests/e2e/linux-desktop.sh)";
        pid_ = static_cast<pid_t>(std::atoi(pid));
        id_ = id;
        session_ = LinuxSession::discover();
        windows_ = std::make_unique<X11WindowServer>(session_);
        workspace_ = std::make_unique<LinuxWorkspace>(session_, *windows_);
    }

    // Returns the first layer 0 window of the app in listing order. A failed listing is turned
    // into an empty list and ends as no window.
    std::optional<WindowInfo> appWindow() {
        for (const WindowInfo& window : windows_->onScreenWindows().value_or(std::vector<WindowInfo>{})) {
            if (window.ownerPID == pid_ && window.layer == 0) return window;
        }
        return std::nullopt;
    }

    pid_t pid_ = 0;
    std::string id_;
    LinuxSession session_;
    // Must stay declared before workspace_, which is built from a reference to it: members are
    // destroyed in reverse order, so the workspace goes first.
    std::unique_ptr<X11WindowServer> windows_;
    std::unique_ptr<LinuxWorkspace> workspace_;
};

}  // namespace

TEST_F(LinuxDesktopLive, SessionIsComplete) {
    EXPECT_EQ(session_.problem(), "");
    EXPECT_TRUE(windows_->canCaptureScreen());
}

TEST_F(LinuxDesktopLive, RunningAppIsNamedByItsDesktopEntry) {
    auto apps = workspace_->runningApplications();
    auto app = std::find_if(apps.begin(), apps.end(), [this](const RunningApp& a) { return a.pid == pid_; });
    ASSERT_NE(app, apps.end()) << "the app is not among the running apps";
    EXPECT_EQ(app->bundleIdentifier.value_or(""), id_);
    // An id of `a.b` has to give /usr/share/applications/a.b.desktop, so the app under test must
    // be installed system-wide, not in a user's own directory.
    EXPECT_EQ(app->bundlePath.value_or(""), "/usr/share/applications/" + id_ + ".desktop");
    EXPECT_FALSE(app->name.empty());
    EXPECT_TRUE(app->executablePath && app->executablePath->front() == '/');
    EXPECT_EQ(app->activationPolicy, ActivationPolicy::regular);
    EXPECT_FALSE(app->isHidden);
    // The lookup by pid, the lookup by id and the installed list must agree with the entry found
    // above.
    auto single = workspace_->runningApplication(pid_);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->name, app->name);
    EXPECT_EQ(workspace_->applicationPath(id_).value_or(""), *app->bundlePath);
    auto installed = workspace_->installedApplications();
    EXPECT_TRUE(std::any_of(installed.begin(), installed.end(),
                            [this](const InstalledApp& a) { return a.bundleIdentifier == id_; }));
}

TEST_F(LinuxDesktopLive, AppRegistersOnTheAccessibilityBus) {
    // Other processes may be registered as well, so the test checks membership and not the whole
    // list.
    auto pids = workspace_->accessibilityRegistryProcessIDs(std::chrono::milliseconds(1000));
    EXPECT_NE(std::find(pids.begin(), pids.end(), pid_), pids.end());
}

TEST_F(LinuxDesktopLive, AppWindowIsListedAndCapturedWhole) {
    auto window = appWindow();
    ASSERT_TRUE(window) << "no ordinary window of the app";
    // Sets a minimum area: 200 by 100 just passes, while 160 by 120, or 19200, fails.
    EXPECT_GE(window->bounds.width() * window->bounds.height(), 20000);
    // The casts drop any fraction; the same whole numbers are requested and then expected back, so
    // an image of another size fails.
    int width = static_cast<int>(window->bounds.width()), height = static_cast<int>(window->bounds.height());
    // The elapsed time is printed for information; no expectation depends on it.
    auto started = std::chrono::steady_clock::now();
    auto image = windows_->captureWindow(window->windowID, width, height, std::chrono::milliseconds(5000));
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // A real window has text and borders: many colours, none of them see-through.
    std::set<uint32_t> colours;
    bool opaque = true;
    // Four bytes make a pixel. The first three are packed into one number, so 255, 128, 0 becomes
    // 0xFF8000, and the fourth is the opacity.
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        colours.insert(image->pixels[i] << 16 | image->pixels[i + 1] << 8 | image->pixels[i + 2]);
        opaque = opaque && image->pixels[i + 3] == 255;
    }
    EXPECT_GT(colours.size(), 4u);
    EXPECT_TRUE(opaque);
    std::cout << "capture of " << width << "x" << height << " took "
              << std::chrono::duration<double, std::milli>(elapsed).count() << " ms\n";
}

TEST_F(LinuxDesktopLive, ActivationMakesTheAppFrontmost) {
    ASSERT_TRUE(workspace_->activate(pid_, true));
    std::optional<RunningApp> front;
    // Activation takes effect asynchronously, so the front app is polled for up to 100 rounds of
    // 20 ms, about two seconds. After a timeout `front` holds the last reading, and the checks
    // below report it.
    for (int i = 0; i < 100; ++i) {
        front = workspace_->frontmostApplication();
        if (front && front->pid == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, pid_);
    EXPECT_TRUE(front->isActive);
    EXPECT_FALSE(workspace_->unhide(pid_));  // nothing of it is hidden
}
