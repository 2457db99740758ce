/*
 * Checks how the window to capture is chosen for an app. The window list runs front to back;
 * windowCaptureCandidates keeps the windows of one process with their list position and area, and
 * preferredWindowCaptureCandidate picks one of these, helped by an optional title hint. The cases
 * pin the rules between the two steps: ordinary large windows come before palettes and menus, and
 * the hint wins only where the front window does not cover the titled one.
 */
#include "WindowCapture.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

WindowInfo window(uint32_t id, pid_t pid, Rect bounds, std::optional<std::string> title = std::nullopt,
                  int64_t layer = 0) {
    WindowInfo info;
    info.windowID = id;
    info.ownerPID = pid;
    info.bounds = bounds;
    info.title = std::move(title);
    info.layer = layer;
    return info;
}

TEST(WindowCapture, CandidateChoicePrefersTheFrontStandardWindowAndTheTitledOne) {
    const Rect big{{0, 0}, {800, 600}};
    // Starts at x = 900 while big ends at x = 800, so the two never overlap.
    const Rect apart{{900, 0}, {800, 600}};
    const Rect palette{{0, 0}, {100, 100}};  // area below 20000
    struct Case {
        const char* name;
        std::vector<WindowInfo> windows;
        std::optional<std::string> hint;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"no windows", {}, "Doc", std::nullopt},
        {"other apps only", {window(1, 99, big)}, std::nullopt, std::nullopt},
        {"palette only: largest by area",
         {window(1, 7, palette), window(2, 7, {{0, 0}, {120, 150}}), window(3, 7, {{0, 0}, {150, 120}})},
         std::nullopt, 2},
        {"menus above ordinary windows are not standard", {window(1, 7, big, "Doc", 25), window(2, 7, palette)},
         "Doc", 1},
        {"front untitled window covers the titled one", {window(1, 7, big), window(2, 7, big, "Doc")}, "Doc", 1},
        {"titled window apart from the front one", {window(1, 7, big), window(2, 7, apart, "Doc")}, "Doc", 2},
        {"hint matches no window", {window(9, 99, big), window(1, 7, big, "A"), window(2, 7, apart, "B")}, "Z", 1},
        {"hint is the front window", {window(1, 7, big, "Doc"), window(2, 7, apart, "Doc")}, "Doc", 1},
        {"empty hint", {window(1, 7, big), window(2, 7, apart, "")}, "", 1},
        {"exactly 20000 is standard", {window(1, 7, palette), window(2, 7, {{0, 0}, {200, 100}}, "S")}, "S", 2},
    };
    for (const auto& c : cases) {
        // 7 is the process asked for, so windows of process 99 drop out first. With palettes alone
        // the areas are 10000, 18000 and 18000: the tie goes to window 2, the one further front.
        auto chosen = preferredWindowCaptureCandidate(windowCaptureCandidates(c.windows, 7), c.hint);
        EXPECT_EQ(chosen ? std::optional<uint32_t>(chosen->windowID) : std::nullopt, c.expected) << c.name;
    }
}

TEST(WindowCapture, CandidatesKeepListPositionAndSaturateTheirArea) {
    auto candidates = windowCaptureCandidates(
        {window(1, 8, {{0, 0}, {10, 10}}), window(2, 7, {{0, 0}, {1e300, 1e300}}), window(3, 7, {{0, 0}, {2.9, 3.9}})},
        7);
    ASSERT_EQ(candidates.size(), 2u);
    // The index counts the skipped window of process 8, so the first candidate has position 1, not
    // 0.
    EXPECT_EQ(candidates[0].frontToBackIndex, 1);
    // 1e300 × 1e300 overflows a double to infinity, which no int64_t can hold, so the area is
    // clamped.
    EXPECT_EQ(candidates[0].area, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(candidates[1].area, 11);  // 11.31 truncated
}

}  // namespace
}  // namespace tactory
