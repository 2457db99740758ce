/*
 * Checks the geometry and ordering rules that keep a helper panel docked to a settings window. The
 * functions are pure: a test fills an input with the window, screens and flags, and placePanel()
 * returns an optional origin together with an order to carry out. The two are independent, so a
 * panel may move without being reordered or be shown without moving. Placement works in
 * coordinates with the origin at the bottom left, and separate helpers convert from and to the top
 * left.
 */
#include "PanelPlacement.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Order = PanelPlacement::Order;

// One 1440 × 900 screen whose visible frame leaves out a 25-point bar at the top.
PanelScreen mainScreen() { return {{0, 0, 1440, 900}, {0, 0, 1440, 875}}; }

// Builds the input for a settings window numbered 7 on the single main screen; the bounds are
// already in bottom-left coordinates.
PanelPlacementInput withWindow(PanelRect bounds, bool frontmost, bool inGrace, bool visible = false) {
    PanelPlacementInput input;
    input.settingsWindow = SettingsWindow{7, bounds};
    input.settingsFrontmost = frontmost;
    input.inGrace = inGrace;
    input.panelVisible = visible;
    input.screens = {mainScreen()};
    input.mainScreen = mainScreen();
    return input;
}

TEST(PanelPlacement, FlipsWithThePrimaryScreensHeight) {
    // A window 100 points from the top of a 900-point primary screen, and one on a screen stacked
    // below it (y beyond the primary's height) ends below zero.
    EXPECT_EQ(bottomLeftRect({10, 100, 200, 300}, 900), (PanelRect{10, 500, 200, 300}));
    EXPECT_EQ(bottomLeftRect({10, 1000, 200, 300}, 900), (PanelRect{10, -400, 200, 300}));
    // The inverse of the first conversion: 900 - 500 - 300 gives back 100.
    EXPECT_EQ(topLeftY({0, 500, 200, 300}, 900), 100);
}

TEST(PanelPlacement, ChoosesTheLargestOrdinaryWindowTheFirstAmongEquals) {
    // The second number is the window's layer. Windows 1 to 3 all cover 10000 square points, so
    // the first wins, while window 4 is far larger but ruled out by its nonzero layer.
    std::vector<SettingsWindowCandidate> candidates = {
        {1, 0, {0, 0, 100, 100}}, {2, 0, {0, 0, 200, 50}}, {3, 0, {0, 0, 50, 200}}, {4, 3, {0, 0, 900, 900}}};
    EXPECT_EQ(chooseSettingsWindow(candidates)->windowNumber, 1u);
    // Its area is 10180.81; cut down to whole points it would tie at 10000 and lose to window 1,
    // so this pins that fractions count.
    candidates.push_back({5, 0, {0, 0, 100.9, 100.9}});
    EXPECT_EQ(chooseSettingsWindow(candidates)->windowNumber, 5u);
    EXPECT_FALSE(chooseSettingsWindow({{9, 1, {0, 0, 10, 10}}}));
}

TEST(PanelPlacement, DocksUnderTheContentTrackOfTheSettingsWindow) {
    struct Case {
        const char* name;
        PanelRect bounds;
        double x, y;
    };
    // The panel is 530 wide and 109 high, hence the half width of 265. Its origin lies 109 - 6
    // below the window's bottom edge, so the two overlap by 6 points. For the last two rows the
    // unclamped x would be 1070 and -250, which the 16-point margins turn into 894 and 16.
    const Case cases[] = {
        // 800 wide: sidebar 232, track from 458 to 972, its middle 715.
        {"ordinary", {200, 300, 800, 500}, 715 - 265, 300 - 109 + 6},
        // Narrower than the sidebar estimate: the track is one point wide at the right edge.
        {"narrow", {200, 300, 150, 500}, 200 + 150 - 29 + 0.5 - 265, 197},
        // Near the bottom the panel stays 12 above the visible frame; near the right edge 16 inside.
        {"low and right", {1000, 20, 440, 500}, 1440 - 530 - 16, 12},
        {"left", {-300, 300, 400, 500}, 16, 197},
    };
    for (const Case& c : cases) {
        auto placement = placePanel(withWindow(c.bounds, true, false, true));
        ASSERT_TRUE(placement.originX) << c.name;
        EXPECT_DOUBLE_EQ(*placement.originX, c.x) << c.name;
        EXPECT_DOUBLE_EQ(*placement.originY, c.y) << c.name;
        EXPECT_EQ(placement.order, Order::orderAboveSettingsWindow) << c.name;
        EXPECT_EQ(placement.orderedWindowNumber, 7u) << c.name;
    }
}

TEST(PanelPlacement, ShowsWhileInFrontOrInGraceAndOrdersOutOtherwise) {
    PanelRect bounds{200, 300, 800, 500};
    struct Case {
        const char* name;
        PanelPlacementInput input;
        Order order;
        bool moves;
    };
    // Without a window the main screen gives the position, and only while the panel is hidden:
    // once shown it stays put, so the user may have it elsewhere.
    PanelPlacementInput noWindowGrace;
    noWindowGrace.inGrace = true;
    noWindowGrace.mainScreen = mainScreen();
    PanelPlacementInput noWindowGraceVisible = noWindowGrace;
    noWindowGraceVisible.panelVisible = true;
    PanelPlacementInput noWindowNoScreen;
    noWindowNoScreen.inGrace = true;
    PanelPlacementInput noWindowLate;
    noWindowLate.panelVisible = true;
    // The window is in front here, yet with no screen to place the panel on it is simply brought
    // forward, with no origin and not tied to the window.
    PanelPlacementInput windowWithoutScreens = withWindow(bounds, true, false);
    windowWithoutScreens.screens.clear();
    windowWithoutScreens.mainScreen.reset();
    const Case cases[] = {
        {"no window, in grace: bottom centre of the main screen", noWindowGrace, Order::orderFront, true},
        {"no window, in grace, already shown: left alone", noWindowGraceVisible, Order::leave, false},
        {"no window, in grace, no screen: shown where it was", noWindowNoScreen, Order::orderFront, false},
        {"no window after the grace period", noWindowLate, Order::orderOut, false},
        {"window behind, in grace, hidden", withWindow(bounds, false, true), Order::orderFront, true},
        {"window behind, in grace, shown: follows it", withWindow(bounds, false, true, true), Order::leave, true},
        {"window behind after the grace period", withWindow(bounds, false, false, true), Order::orderOut, false},
        {"window without screens", windowWithoutScreens, Order::orderFront, false},
    };
    for (const Case& c : cases) {
        auto placement = placePanel(c.input);
        EXPECT_EQ(placement.order, c.order) << c.name;
        // Tests only that an origin was chosen; the exact fallback position is checked after the
        // loop.
        EXPECT_EQ(placement.originX.has_value(), c.moves) << c.name;
    }
    auto fallback = placePanel(noWindowGrace);
    // Centred on the 1440-point screen, 720 - 265 = 455, and 12 points above the bottom of its
    // visible frame.
    EXPECT_EQ(*fallback.originX, 720 - 265);
    EXPECT_EQ(*fallback.originY, 12);
}

TEST(PanelPlacement, InstructionNamesTheTitleAndThePane) {
    // The title is inserted as given, while the pane's key selects the translated permission name.
    EXPECT_EQ(panelInstruction("Corvane", "Accessibility"), "将 Corvane 拖到上方以允许辅助功能");
    EXPECT_EQ(panelInstruction("Work", "ScreenCapture"), "将 Work 拖到上方以允许屏幕录制");
}

}  // namespace
}  // namespace corvane
