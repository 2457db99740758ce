// The window server, workspace, clock, main loop and notifications of the simulated desktop.

#include <gtest/gtest.h>

#include "platform/sim/SimPlatform.h"

namespace tactory {
namespace {

// The static_cast is not checked at run time, so this holds only while the factory builds a
// SimPlatform. Releasing the first pointer inside the cast keeps exactly one owner of the object.
std::unique_ptr<SimPlatform> tinyDesktop() {
    auto platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
    return std::unique_ptr<SimPlatform>(static_cast<SimPlatform*>(platform.release()));
}

TEST(SimClock, SleepAdvancesVirtualTimeWithoutWaiting) {
    auto platform = tinyDesktop();
    Clock& clock = platform->clock();
    auto before = clock.now();
    double wallBefore = clock.wallSecondsSince1970();
    auto realBefore = std::chrono::steady_clock::now();
    clock.sleep(std::chrono::seconds(10));
    EXPECT_EQ(clock.now() - before, std::chrono::seconds(10));
    // Wall time has to move by the same 10 seconds as the monotonic clock, or timestamps and
    // measured durations would drift apart.
    EXPECT_DOUBLE_EQ(clock.wallSecondsSince1970() - wallBefore, 10.0);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));  // sanity bound only

    // The move leaves the local pointer null, so the clock is fetched again through
    // currentPlatform(), the same route platformSleep is expected to use.
    setCurrentPlatform(std::move(platform));
    Clock& current = currentPlatform().clock();
    auto start = current.now();
    platformSleep(2.5);
    EXPECT_EQ(current.now() - start, std::chrono::milliseconds(2500));
    // Clears the process-wide platform so that later tests in this binary do not inherit this
    // desktop.
    setCurrentPlatform(nullptr);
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

    // Activating process 202 has to bring its window 21 to the front. The list is read again
    // because the order is taken at the time of the call.
    ASSERT_TRUE(platform->workspace().activate(202, true));
    windows = platform->windows().onScreenWindows();
    EXPECT_EQ(windows->at(0).windowID, 21u);

    auto displays = platform->windows().displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_TRUE(displays[0].isPrimary);
    EXPECT_EQ(displays[0].scale, 2);
    // The visible frame leaves out the top 25 points: it starts at y = 25 and is 875 high, so it
    // ends at 900.
    EXPECT_EQ(displays[0].visibleFrame, (Rect{{0, 25}, {1440, 875}}));
}

TEST(SimWorkspace, ReportsRunningFrontmostInstalledAndRecentApps) {
    auto platform = tinyDesktop();
    auto& workspace = platform->workspace();
    auto running = workspace.runningApplications();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].name, "Notes");
    EXPECT_TRUE(running[0].isActive);
    // An accessory app still counts as running here; only its policy tells it apart.
    EXPECT_EQ(running[1].activationPolicy, ActivationPolicy::accessory);
    EXPECT_FALSE(running[1].isActive);
    EXPECT_EQ(workspace.frontmostApplication()->pid, 101);
    EXPECT_EQ(workspace.applicationPath("com.example.clock"), "/Applications/Clock.app");
    EXPECT_EQ(workspace.installedApplications().size(), 2u);
    ASSERT_EQ(workspace.recentApplications().size(), 1u);
    EXPECT_EQ(workspace.recentApplications()[0].useCount, 12);
}

}  // namespace
}  // namespace tactory
