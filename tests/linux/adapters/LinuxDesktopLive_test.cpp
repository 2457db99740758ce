// The Linux backend against a real app on a live desktop. tests/e2e/linux-desktop.sh brings up the
// headless desktop, starts the app and names it here through TACTORY_LIVE_APP_PID and
// TACTORY_LIVE_APP_ID; without them these tests are skipped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "LinuxAccessibility.h"
#include "LinuxInputEvents.h"
#include "LinuxSession.h"
#include "LinuxWorkspace.h"
#include "X11WindowServer.h"

using namespace tactory;

namespace {

// Describes one app in three ways that the tests compare: its process id, the id of its desktop
// entry and its windows on the X server.
class LinuxDesktopLive : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pid = std::getenv("TACTORY_LIVE_APP_PID");
        const char* id = std::getenv("TACTORY_LIVE_APP_ID");
        // DISPLAY is required along with the app's two variables, because the window server made
        // below needs an X display.
        if (!pid || !id || !std::getenv("DISPLAY")) GTEST_SKIP() << "no live app (run tests/e2e/linux-desktop.sh)";
        pid_ = static_cast<pid_t>(std::atoi(pid));
        id_ = id;
        session_ = LinuxSession::discover();
        windows_ = std::make_unique<X11WindowServer>(session_.display, session_.displayProblem());
        // Built on the window server from the line above, so that has to exist first. The members
        // are declared in the same order, which destroys the workspace before the server it was
        // given.
        workspace_ = std::make_unique<LinuxWorkspace>(session_, *windows_);
    }

    std::optional<WindowInfo> appWindow() {
        // A failed listing is treated as an empty one, so callers see "no window" in both cases.
        // The first ordinary window of the process is returned.
        for (const WindowInfo& window : windows_->onScreenWindows().value_or(std::vector<WindowInfo>{})) {
            if (window.ownerPID == pid_ && window.layer == 0) return window;
        }
        return std::nullopt;
    }

    pid_t pid_ = 0;
    std::string id_;
    LinuxSession session_;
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
    // The iterator is dereferenced below, so a missing app has to end the test here.
    ASSERT_NE(app, apps.end()) << "the app is not among the running apps";
    EXPECT_EQ(app->bundleIdentifier.value_or(""), id_);
    // The path follows from the id: for galculator it is
    // /usr/share/applications/galculator.desktop. Looking up the id below must lead to this same
    // file.
    EXPECT_EQ(app->bundlePath.value_or(""), "/usr/share/applications/" + id_ + ".desktop");
    EXPECT_FALSE(app->name.empty());
    // The optional is tested first, so front() is reached only when there is a path. The path has
    // to be absolute.
    EXPECT_TRUE(app->executablePath && app->executablePath->front() == '/');
    EXPECT_EQ(app->activationPolicy, ActivationPolicy::regular);
    EXPECT_FALSE(app->isHidden);
    // Asking for one process must agree with the entry found in the full list.
    auto single = workspace_->runningApplication(pid_);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->name, app->name);
    EXPECT_EQ(workspace_->applicationPath(id_).value_or(""), *app->bundlePath);
    auto installed = workspace_->installedApplications();
    EXPECT_TRUE(std::any_of(installed.begin(), installed.end(),
                            [this](const InstalledApp& a) { return a.bundleIdentifier == id_; }));
}

TEST_F(LinuxDesktopLive, AppRegistersOnTheAccessibilityBus) {
    auto pids = workspace_->accessibilityRegistryProcessIDs(std::chrono::milliseconds(1000));
    EXPECT_NE(std::find(pids.begin(), pids.end(), pid_), pids.end());
}

TEST_F(LinuxDesktopLive, AppWindowIsListedAndCapturedWhole) {
    auto window = appWindow();
    ASSERT_TRUE(window) << "no ordinary window of the app";
    // An area of 20000, such as 200 by 100, rules out a tiny helper window passing for the app's
    // real one.
    EXPECT_GE(window->bounds.width() * window->bounds.height(), 20000);
    int width = static_cast<int>(window->bounds.width()), height = static_cast<int>(window->bounds.height());
    auto started = std::chrono::steady_clock::now();
    auto image = windows_->captureWindow(window->windowID, width, height, std::chrono::milliseconds(5000));
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // A real window has text and borders: many colours, none of them see-through.
    std::set<uint32_t> colours;
    // Starts true and cannot become true again once a pixel's fourth byte is below 255, so one
    // see-through pixel anywhere is enough to fail.
    bool opaque = true;
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        colours.insert(image->pixels[i] << 16 | image->pixels[i + 1] << 8 | image->pixels[i + 2]);
        opaque = opaque && image->pixels[i + 3] == 255;
    }
    EXPECT_GT(colours.size(), 4u);
    EXPECT_TRUE(opaque);
    // The time is printed for the reader and not judged; the only limit on it is the 5 s handed to
    // the capture.
    std::cout << "capture of " << width << "x" << height << " took "
              << std::chrono::duration<double, std::milli>(elapsed).count() << " ms\n";
}

TEST_F(LinuxDesktopLive, ActivationMakesTheAppFrontmost) {
    // A true result does not yet mean the window is in front, so the frontmost app is polled
    // afterwards, up to 100 times 20 ms or about 2 s.
    ASSERT_TRUE(workspace_->activate(pid_, true));
    std::optional<RunningApp> front;
    for (int i = 0; i < 100; ++i) {
        // The last answer is kept, so a failure below names the process that was in front instead.
        front = workspace_->frontmostApplication();
        if (front && front->pid == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, pid_);
    EXPECT_TRUE(front->isActive);
    EXPECT_FALSE(workspace_->unhide(pid_));  // nothing of it is hidden
}

namespace {

// Gives an empty optional both for a failed read and for a value that is not text. It takes the
// service as an argument because this fixture has none of its own.
std::optional<std::string> stringAttribute(Accessibility& ax, const AXElement& element, const char* name) {
    auto value = ax.copyAttributeValue(element, name);
    if (!value.ok() || !value->get<std::string>()) return std::nullopt;
    return *value->get<std::string>();
}

// The first element under `root`, depth first, that `matches`.
template <class Match>
std::optional<AXElement> findElement(Accessibility& ax, const AXElement& root, Match matches, int depth = 0) {
    // The root is tested before its children, so the result can be the root itself.
    if (matches(root)) return root;
    // The depth is checked after the match: elements at depth 21 are still tested, but their
    // children are not read. This also ends the search in a tree that leads back into itself.
    if (depth > 20) return std::nullopt;
    auto children = ax.copyAttributeValue(root, "AXChildren");
    if (!children.ok()) return std::nullopt;
    for (const AXElement& child : children->elementList().value_or(std::vector<AXElement>{})) {
        // The first hit ends the search, and the remaining siblings are never read.
        if (auto found = findElement(ax, child, matches, depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

// The accessibility frames and the window list describe the same screen: a real pointer click at
// the centre of the frame of galculator's button "7" types 7, and that frame lies inside the
// captured window picture.
TEST_F(LinuxDesktopLive, AFrameCentreClickedWithTheRealPointerPressesThatButton) {
    if (id_ != "galculator") GTEST_SKIP() << "the check knows galculator's buttons";
    auto ax = makeLinuxAccessibility(session_);
    AXElement app = ax->applicationElement(pid_);
    auto seven = findElement(*ax, app, [&](const AXElement& e) {
        return stringAttribute(*ax, e, "AXTitle") == std::optional<std::string>("7");
    });
    ASSERT_TRUE(seven) << "no element titled 7";
    // The display is recognised only by its value, so the calculator must show 0 when this test
    // starts. The Escape at the end restores that.
    auto display = findElement(*ax, app, [&](const AXElement& e) {
        return stringAttribute(*ax, e, "AXValue") == std::optional<std::string>("0");
    });
    ASSERT_TRUE(display) << "no display showing 0";
    // AXFrame gives position and size in a single read, so the two cannot come from different
    // moments.
    auto frame = ax->copyAttributeValue(*seven, "AXFrame");
    ASSERT_TRUE(frame.ok() && frame->get<Rect>());
    Rect button = *frame->get<Rect>();

    auto window = appWindow();
    ASSERT_TRUE(window);
    // The two sides get their coordinates by different means, accessibility and the X server. A
    // shift between them would put the click on another control or outside the window.
    EXPECT_GE(button.minX(), window->bounds.minX());
    EXPECT_GE(button.minY(), window->bounds.minY());
    EXPECT_LE(button.maxX(), window->bounds.maxX());
    EXPECT_LE(button.maxY(), window->bounds.maxY());

    // A real click goes to whatever window is on top at that point, so the app is brought forward
    // first. The pause leaves time for the raise to happen.
    ASSERT_TRUE(workspace_->activate(pid_, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    LinuxInputEvents input(session_);
    EventTarget global{InputRoute::global, pid_, window->windowID};
    MouseEvent click;
    click.location = button.center();
    // The same event is sent twice with only its type changed, so press and release fall on the
    // same spot, as a button needs for a click.
    click.type = MouseEventType::leftDown;
    ASSERT_TRUE(input.postMouse(click, global).delivered());
    click.type = MouseEventType::leftUp;
    ASSERT_TRUE(input.postMouse(click, global).delivered());

    std::optional<std::string> shown;
    // The click is handled by the app in its own time, so its effect is awaited for up to about 2
    // s.
    for (int i = 0; i < 100; ++i) {
        shown = stringAttribute(*ax, *display, "AXValue");
        if (shown == std::optional<std::string>("7")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(shown.value_or("(none)"), "7");
    // Escape clears the display again for whoever reads the app next.
    KeyEvent escape;
    // 0x35 is the key code that maps to Escape. Press and release are sent as a pair so that the
    // key does not stay down.
    escape.keyCode = 0x35;
    input.postKey(escape, global);
    escape.isDown = false;
    input.postKey(escape, global);
}
