// The window server, workspace, clock, main loop and notifications of the simulated desktop.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "SimPlatform.h"

namespace tactory {
namespace {

// Exercises the parts of the simulated desktop around the accessibility tree: clock, window list
// and capture, running and installed apps, main loop and notifications. Tests take a fresh
// platform from the small sample file, or from inline JSON where particular flags matter, so no
// state passes between them. The services share one desktop and one virtual clock: activating or
// launching an app changes the window list, and sleeping makes main loop timers due. Because time
// is simulated, long waits cost next to nothing.
std::unique_ptr<SimPlatform> tinyDesktop() {
    auto platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
    return std::unique_ptr<SimPlatform>(static_cast<SimPlatform*>(platform.release()));
}

TEST(SimClock, SleepAdvancesVirtualTimeWithoutWaiting) {
    auto platform = tinyDesktop();
    Clock& clock = platform->clock();
    auto before = clock.now();
    double wallBefore = clock.wallSecondsSince1970();
    // The real clock, as opposed to the two simulated ones read above.
    auto realBefore = std::chrono::steady_clock::now();
    clock.sleep(std::chrono::seconds(10));
    EXPECT_EQ(clock.now() - before, std::chrono::seconds(10));
    EXPECT_DOUBLE_EQ(clock.wallSecondsSince1970() - wallBefore, 10.0);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));  // sanity bound only

    auto start = clock.now();
    clock.sleepSeconds(2.5);
    EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(2500));
    // Pauses that are no length at all, and 10^300 seconds, which is capped instead of overflowing.
    start = clock.now();
    // Zero, negative, NaN and infinite lengths must all leave the clock where it is; infinity is
    // ignored, not capped like a huge finite number.
    for (double seconds : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        clock.sleepSeconds(seconds);
    }
    EXPECT_EQ(clock.now(), start);
    clock.sleepSeconds(1e300);
    // The cap is 10^9 seconds, about 31 years. In nanoseconds that is 10^18, which still fits a
    // signed 64-bit count.
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(1000000000));
}

TEST(SimWindowServer, ListsOnScreenWindowsFrontToBack) {
    auto platform = tinyDesktop();
    auto windows = platform->windows().onScreenWindows();
    ASSERT_TRUE(windows.has_value());
    ASSERT_EQ(windows->size(), 2u);
    EXPECT_EQ(windows->at(0).windowID, 11u);
    EXPECT_EQ(windows->at(0).ownerPID, 101);
    EXPECT_EQ(windows->at(0).title, "Shopping");
    EXPECT_EQ(windows->at(0).ownerName, "Notes");
    EXPECT_EQ(windows->at(0).bounds, (Rect{{100, 100}, {400, 300}}));
    EXPECT_EQ(windows->at(1).windowID, 21u);

    // Activating an app brings its window to the front, so the list has to be fetched again to see
    // the new order.
    ASSERT_TRUE(platform->workspace().activate(202, true));
    windows = platform->windows().onScreenWindows();
    EXPECT_EQ(windows->at(0).windowID, 21u);

    auto displays = platform->windows().displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_TRUE(displays[0].isPrimary);
    EXPECT_EQ(displays[0].scale, 2);
    // The usable area starts 25 points down and ends at y = 25 + 875 = 900.
    EXPECT_EQ(displays[0].visibleFrame, (Rect{{0, 25}, {1440, 875}}));
}

TEST(SimWorkspace, ReportsRunningFrontmostInstalledAndRecentApps) {
    auto platform = tinyDesktop();
    auto& workspace = platform->workspace();
    auto running = workspace.runningApplications();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].name, "Notes");
    EXPECT_TRUE(running[0].isActive);
    // An accessory app is listed among the running ones like any other.
    EXPECT_EQ(running[1].activationPolicy, ActivationPolicy::accessory);
    EXPECT_FALSE(running[1].isActive);
    EXPECT_EQ(workspace.frontmostApplication()->pid, 101);
    EXPECT_EQ(workspace.applicationPath("com.example.clock"), "/Applications/Clock.app");
    EXPECT_EQ(workspace.installedApplications().size(), 2u);
    ASSERT_EQ(workspace.recentApplications().size(), 1u);
    EXPECT_EQ(workspace.recentApplications()[0].useCount, 12);
}

// Reads the four bytes at (y * width + x) * 4; in an 800-pixel-wide image (40, 100) starts at byte
// 320160. The casts widen before multiplying, so large images do not overflow int. There is no
// bounds check: the caller must know that the pixel exists.
std::array<uint8_t, 4> pixel(const RGBAImage& image, int x, int y) {
    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(SimWindowServer, CapturePaintsBackgroundAndElementFramesAtThePixelSize) {
    auto platform = tinyDesktop();
    // The window is 400 x 300 points; capture at twice that.
    auto image = platform->windows().captureWindow(11, 800, 600, std::chrono::seconds(5));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->height, 600);
    // Fatal, because the pixel reads below index straight into this buffer.
    ASSERT_EQ(image->pixels.size(), 800u * 600u * 4u);
    using RGBA = std::array<uint8_t, 4>;
    EXPECT_EQ(pixel(*image, 2, 2), (RGBA{255, 255, 255, 255}));          // background
    // Pixels convert to screen points by halving and adding the window's origin (100, 100): (40,
    // 100) becomes (120, 150), inside the text area.
    EXPECT_EQ(pixel(*image, 40, 100), (RGBA{240, 240, 240, 255}));       // the text area at (110, 140)
    // (601, 501) becomes (400.5, 350.5), just inside the button's top left corner.
    EXPECT_EQ(pixel(*image, 600 + 1, 500 + 1), (RGBA{0x33, 0x66, 0xcc, 255}));  // the button at (400, 350)
    // No exact colour is expected for an element without one of its own: it must differ from the
    // background and be the same in a second capture.
    RGBA checkBox = pixel(*image, 21, 501);  // colour derived from the element, stable
    EXPECT_NE(checkBox, (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*platform->windows().captureWindow(11, 800, 600, std::chrono::seconds(5)), 21, 501), checkBox);

    EXPECT_FALSE(platform->windows().captureWindow(99, 10, 10, std::chrono::seconds(5)).has_value());
    EXPECT_FALSE(platform->windows().captureWindow(11, 0, 10, std::chrono::seconds(5)).has_value());
    // 2^20 x 2^20 pixels at four bytes each would take 2^42 bytes, so the size has to be refused
    // rather than allocated.
    EXPECT_FALSE(platform->windows().captureWindow(11, 1 << 20, 1 << 20, std::chrono::seconds(5)).has_value());
}

TEST(SimWindowServer, WindowFlagsDecideListingCaptureAndAccessibility) {
    auto platform = makeSimPlatformFromText(R"({"frontmost": 1, "apps": [
      {"pid": 1, "name": "One", "windows": [
        {"id": "normal", "number": 1, "frame": [0, 0, 10, 10]},
        {"id": "offscreen", "number": 2, "frame": [0, 0, 10, 10], "onScreen": false},
        {"id": "closed", "number": 3, "frame": [0, 0, 10, 10], "open": false},
        {"id": "minimized", "number": 4, "frame": [0, 0, 10, 10], "minimized": true},
        {"id": "uncapturable", "number": 5, "frame": [0, 0, 10, 10], "captureFails": true},
        {"id": "inaccessible", "number": 6, "frame": [0, 0, 10, 10], "accessible": false, "listTitle": null, "title": "T"},
        {"id": "overlay", "number": 8, "frame": [0, 0, 10, 10], "layer": 20}]},
      {"pid": 2, "name": "Hidden", "hidden": true, "windows": [{"number": 7, "frame": [0, 0, 10, 10]}]}]})");
    std::vector<uint32_t> listed;
    auto windows = platform->windows().onScreenWindows();
    ASSERT_TRUE(windows.has_value());
    for (const auto& window : *windows) listed.push_back(window.windowID);
    // The window on layer 20 comes before the others although it is last in the file; the rest
    // keep file order. Off-screen, closed and minimized windows and those of a hidden app are left
    // out, while failing captures or being inaccessible does not affect listing.
    EXPECT_EQ(listed, (std::vector<uint32_t>{8, 1, 5, 6}));
    // Index 3 is window 6, whose null listTitle hides its title "T" from the window list.
    EXPECT_FALSE(platform->windows().onScreenWindows()->at(3).title.has_value());

    struct Case {
        uint32_t window;
        bool captured;
    };
    // Capture does not depend on listing: windows 2, 4 and 7 are unlisted but can be captured. The
    // failures are the closed window, the one marked captureFails and number 9, which does not
    // exist.
    const Case cases[] = {{1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}, {7, true}, {9, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform->windows().captureWindow(c.window, 4, 4, std::chrono::seconds(1)).has_value(), c.captured) << c.window;
    }

    auto& ax = platform->accessibility();
    std::vector<std::string> accessible;
    auto windowElements = ax.copyAttributeValue(ax.applicationElement(1), "AXWindows")->elementList();
    ASSERT_TRUE(windowElements.has_value());
    for (const auto& window : *windowElements) accessible.push_back(window.identity());
    // Accessibility has its own view: off-screen and minimized windows are present, closed and
    // inaccessible ones are not.
    EXPECT_EQ(accessible, (std::vector<std::string>{"1/overlay", "1/normal", "1/offscreen", "1/minimized", "1/uncapturable"}));

    ASSERT_TRUE(platform->workspace().unhide(2));
    // The four windows listed before plus window 7 of the app just unhidden.
    EXPECT_EQ(platform->windows().onScreenWindows()->size(), 5u);
    auto unlisted = makeSimPlatformFromText(R"({"windowListUnavailable": true})");
    // An unavailable list is an empty optional, distinct from a list with no windows.
    EXPECT_FALSE(unlisted->windows().onScreenWindows().has_value());
}

TEST(SimWorkspace, LaunchingAnInstalledAppStartsTheAppItNames) {
    auto platform = makeSimPlatformFromText(R"({
      "apps": [{"pid": 5, "name": "Later", "bundleIdentifier": "com.example.later", "bundlePath": "/Later.app",
                "running": false, "windows": [{"frame": [0, 0, 50, 50]}]}],
      "installed": [{"path": "/Later.app", "bundleIdentifier": "com.example.later", "launches": 5},
                    {"path": "/Broken.app"}]})");
    auto& workspace = platform->workspace();
    EXPECT_TRUE(workspace.runningApplications().empty());
    // Activating does not start an app; it has to be launched first.
    EXPECT_FALSE(workspace.activate(5, true));
    // The list exists but has zero entries, as the only app with a window is not running.
    EXPECT_FALSE(platform->windows().onScreenWindows()->size());
    EXPECT_EQ(platform->accessibility().copyAttributeValue(platform->accessibility().applicationElement(5), "AXWindows").error(),
              AXError::invalidUIElement);

    auto launched = workspace.launchApplication("/Later.app", std::chrono::seconds(5));
    EXPECT_EQ(launched.pid, 5);
    EXPECT_EQ(workspace.frontmostApplication()->pid, 5);
    EXPECT_EQ(platform->windows().onScreenWindows()->size(), 1u);
    // Launching an app that already runs gives back the same process id.
    EXPECT_EQ(workspace.launchApplication("/Later.app", std::chrono::seconds(5)).pid, 5);
    EXPECT_TRUE(workspace.openApplication("com.example.later"));
    EXPECT_FALSE(workspace.openApplication("com.example.none"));

    // This entry is installed but has no launches field, so there is no app for it to start; the
    // error differs from that for a path that is not installed.
    auto broken = workspace.launchApplication("/Broken.app", std::chrono::seconds(5));
    EXPECT_FALSE(broken.pid.has_value());
    EXPECT_EQ(broken.errorMessage, "The application at /Broken.app did not start");
}

TEST(SimMainLoop, TasksRunOnTheMainThreadAndTimersOnTheVirtualClock) {
    auto platform = tinyDesktop();
    MainLoop& loop = platform->mainLoop();
    EXPECT_TRUE(loop.isMainThread());
    std::vector<std::string> ran;
    // Already on the main thread, so the task runs at once, before the loop has been served.
    loop.performOnMain([&] { ran.push_back("inline"); });
    EXPECT_EQ(ran, std::vector<std::string>{"inline"});

    auto late = loop.schedule(std::chrono::seconds(2), [&] { ran.push_back("late"); });
    auto cancelled = loop.schedule(std::chrono::seconds(1), [&] { ran.push_back("cancelled"); });
    auto soon = loop.schedule(std::chrono::milliseconds(500), [&] { ran.push_back("soon"); });
    loop.performOnMainAsync([&] { ran.push_back("async"); });
    // Dropping the token cancels the timer, which is why the other tokens are kept in variables.
    cancelled.reset();
    // 600 ms covers the queued task and the timer at 500 ms, but not the one at 2 seconds.
    loop.runFor(std::chrono::milliseconds(600));
    EXPECT_EQ(ran, (std::vector<std::string>{"inline", "async", "soon"}));
    platform->clock().sleep(std::chrono::seconds(5));
    // After the sleep the 2-second timer is overdue, and a slice of zero length is enough to run
    // it.
    loop.runFor(std::chrono::milliseconds(0));
    EXPECT_EQ(ran.back(), "late");
    // inline, async, soon and late; the cancelled timer left no entry.
    EXPECT_EQ(ran.size(), 4u);

    // Delays and slices far beyond any clock saturate instead of overflowing.
    auto far = loop.schedule(std::chrono::milliseconds::max(), [&] { ran.push_back("far"); });
    loop.runFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(ran.back(), "late");
    loop.runFor(std::chrono::milliseconds::max());
    EXPECT_EQ(ran.back(), "far");
    // Reaching the far timer moved the simulated clock by more than a century.
    EXPECT_GT(platform->clock().now().time_since_epoch(), std::chrono::hours(24 * 365 * 100));

    // Another thread's synchronous task runs on the thread that serves the loop.
    std::thread::id ranOn;
    // Set by a task of the loop itself, so the worker posts only once the loop is being served.
    std::atomic<bool> serving{false};
    loop.performOnMainAsync([&] { serving = true; });
    std::thread worker([&] {
        while (!serving) std::this_thread::yield();
        // Blocks the worker until the task has run, so ranOn is written before the loop is told to
        // quit.
        loop.performOnMain([&] { ranOn = std::this_thread::get_id(); });
        loop.quit();
    });
    loop.run();
    // Joining before ranOn is read also keeps the captured locals alive for as long as the worker
    // uses them.
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // An idle loop lets simulated time run on to its timers, and a quit asked for earlier ends it.
    auto start = platform->clock().now();
    auto inAMinute = loop.schedule(std::chrono::minutes(1), [&] { loop.quit(); });
    // With nothing else to do, the loop advances the clock to the timer, whose task ends it.
    loop.run();
    EXPECT_GE(platform->clock().now() - start, std::chrono::minutes(1));
    // The request is remembered, so the next run returns instead of waiting forever.
    loop.quit();
    loop.run();
}

TEST(SimNotifications, PostingReachesObserversOfThatNameUntilTheTokenGoes) {
    auto platform = tinyDesktop();
    auto& notifications = platform->notifications();
    std::vector<std::string> received;
    // The callback holds a reference to received, which is declared earlier and so outlives the
    // token.
    auto token = notifications.observe("com.example.turn", [&](const std::string& name, const std::optional<std::string>& payload) {
        received.push_back(name + ":" + payload.value_or("-"));
    });
    ASSERT_TRUE(token);
    EXPECT_TRUE(notifications.post("com.example.turn", std::nullopt));
    // Posting succeeds even though nobody observes this name.
    EXPECT_TRUE(notifications.post("com.example.other", std::string("x")));
    EXPECT_TRUE(notifications.post("com.example.turn", std::string("p")));
    token.reset();
    notifications.post("com.example.turn", std::nullopt);
    // The dash stands for an absent payload. The post made after the token was dropped does not
    // appear.
    EXPECT_EQ(received, (std::vector<std::string>{"com.example.turn:-", "com.example.turn:p"}));
}

}  // namespace
}  // namespace tactory
