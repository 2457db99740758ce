/*
 * Runs window choice, window recovery and snapshot building against desktops described in JSON.
 * twoAppDesktop puts the fragment for app 42 next to a second app, so the same target can be tried
 * with and without the user's focus. The choice cases ask for the preferred window and element
 * directly, and the recovery cases look at the events the simulation recorded. The failure cases
 * go through snapshotOf and compare the kind and payload of the ComputerUseError. Looped cases
 * build a new ScopedSimDesktop each time, so no event or changed window carries over.
 */
#include "TargetWindow.h"

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "ElementAttributes.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::ScopedSimDesktop;

// App 42 (the target) and app 7 (another app); `frontmost` says which one the user works in.
std::string twoAppDesktop(int frontmost, const std::string& targetApp) {
    // targetApp is pasted in as raw JSON members after the name, so it needs at least one member
    // and no comma at either end. App 7 has a focused field of its own, which a choice for app 42
    // must not return.
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": )" + std::to_string(frontmost) +
           R"(, "apps": [
        {"pid": 7, "name": "Other", "focused": "otherField", "windows": [{"id": "otherWindow", "number": 70,
          "frame": [0, 0, 300, 300], "children": [{"id": "otherField", "role": "AXTextField"}]}]},
        {"pid": 42, "name": "Target", )" + targetApp + "}]}";
}

// The two answers are found independently and may both be empty, as with an app whose only window
// is minimised.
struct Choice {
    std::optional<AXElement> window;
    std::optional<AXElement> focused;
};

Choice choose(ScopedSimDesktop& desktop) {
    auto& accessibility = desktop.platform().accessibility();
    AXElement app = accessibility.applicationElement(42);
    AXElement systemWide = accessibility.systemWideElement();
    // Read once and handed to both choosers, so the window and the element are judged against the
    // same focused application.
    auto focusedApplication = ElementReader(accessibility).elementValue(systemWide, "AXFocusedApplication");
    return {preferredFocusedWindow(accessibility, app, 42, focusedApplication, systemWide),
            preferredFocusedElement(accessibility, app, 42, focusedApplication, systemWide)};
}

// Elements compare by a "pid/id" string: "w2" becomes "42/w2". A window expected in a case
// therefore needs an explicit id in its JSON.
AXElement element(const std::string& id) { return AXElement("42/" + id); }

// The focused field lies in w2 while the focused window is w1. Taking w1 at its word would return
// a minimised window that does not even hold the focused element.
const char* const minimisedFocusedWindow = R"("focusedWindow": "w1", "focused": "field2", "windows": [
      {"id": "w1", "number": 1, "frame": [0, 0, 400, 300], "minimized": true},
      {"id": "w2", "number": 2, "frame": [0, 0, 400, 300], "children": [{"id": "field2", "role": "AXTextField"}]}])";

// This window is neither minimised nor off screen, so its AXSheet role is the one thing that can
// rule it out.
const char* const sheetFocusedWindow = R"("focusedWindow": "sheet", "focused": "field2", "windows": [
      {"id": "sheet", "role": "AXSheet", "number": 1, "frame": [0, 0, 400, 300]},
      {"id": "w2", "number": 2, "frame": [0, 0, 400, 300], "children": [{"id": "field2", "role": "AXTextField"}]}])";

TEST(TargetWindow, PrefersTheUsableFocusedWindowAndTheAppsOwnFocus) {
    struct Case {
        const char* name;
        int frontmost;
        const char* app;
        std::optional<std::string> window;
        std::optional<std::string> focused;
    } cases[] = {
        {"another app has the focus: a minimised focused window gives way to the window list", 7,
         minimisedFocusedWindow, "w2", "field2"},
        {"the target has the focus: the same rule through the focused application", 42, minimisedFocusedWindow, "w2",
         "field2"},
        {"a focused sheet is not a window: the window list decides", 42, sheetFocusedWindow, "w2", "field2"},
        {"only a minimised window: none", 42, R"("windows": [{"number": 1, "frame": [0, 0, 400, 300], "minimized": true}])",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedSimDesktop desktop(twoAppDesktop(c.frontmost, c.app));
        auto choice = choose(desktop);
        // An empty expectation is a real check: nullopt equals only nullopt, so the minimised-only
        // case fails as soon as some window is returned.
        EXPECT_EQ(choice.window, c.window ? std::optional(element(*c.window)) : std::nullopt) << c.name;
        EXPECT_EQ(choice.focused, c.focused ? std::optional(element(*c.focused)) : std::nullopt) << c.name;
    }
}

// Each part feeds one recovery step: the bundle identifier allows openApplication, the settable
// AXMinimized allows the window to be restored, and the AXRaise action allows raising it. That
// action also shows up in the tree line as "Secondary Actions: Raise".
const char* const onlyMinimisedWindow = R"("bundleIdentifier": "sample.target", "windows": [{"id": "w", "number": 1,
      "title": "Doc", "frame": [0, 0, 400, 300], "minimized": true, "settable": ["AXMinimized", "AXMain", "AXFocused"],
      "actions": {"AXRaise": {"raise": ""}}, "children": [{"role": "AXButton", "title": "OK"}]}])";

// Flattens each recorded event to one string, adding the attribute or action name after a blank,
// such as "setAttribute AXMinimized" or "action AXRaise". Events with neither keep their bare
// kind, such as "unhide".
std::vector<std::string> eventKinds(ScopedSimDesktop& desktop) {
    std::vector<std::string> kinds;
    for (const auto& event : desktop.sim().events()) {
        std::string kind = event.value("kind", "");
        if (event.contains("attribute")) kind += " " + event["attribute"].get<std::string>();
        if (event.contains("action")) kind += " " + event["action"].get<std::string>();
        kinds.push_back(kind);
    }
    return kinds;
}

// Looks for an exact match anywhere in the list, so callers check that a step happened, not when
// or how often.
bool contains(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(TargetWindow, RecoveryUnminimisesAndRaisesThenTheBuilderLooksAgain) {
    ScopedSimDesktop desktop(twoAppDesktop(7, onlyMinimisedWindow));
    auto started = desktop.platform().clock().now();
    // The only window starts out minimised, so a title and tree can come back only if the window
    // is looked for again after recovery.
    auto snapshot = desktop.snapshotOf(42);
    EXPECT_EQ(snapshot.windowTitle, "Doc");
    EXPECT_EQ(snapshot.treeLines, (std::vector<std::string>{"0 standard window Doc, Secondary Actions: Raise", "\t1 button OK"}));
    auto kinds = eventKinds(desktop);
    // The order in this list is not checked, and further events are allowed.
    for (const char* expected : {"unhide", "activate", "openApplication", "setAttribute AXMinimized", "action AXRaise"}) {
        EXPECT_TRUE(contains(kinds, expected)) << expected;
    }
    // A lower bound on the platform's own clock: recovery has to give the application time before
    // the next look. Longer waits pass as well.
    EXPECT_GE(desktop.platform().clock().now() - started, std::chrono::milliseconds(700));
}

TEST(TargetWindow, AnAppWithoutIdentifierIsNotOpenedByIdentifier) {
    ScopedSimDesktop desktop(twoAppDesktop(7, R"("windows": [{"number": 1, "frame": [0, 0, 400, 300], "minimized": true,
        "settable": ["AXMinimized"]}])"));
    // Called directly, not through snapshotOf, to see the return value: recovery still reports
    // success when the application has no bundle identifier, with openApplication left out.
    EXPECT_TRUE(recoverVisibleWindow(desktop.platform(), desktop.runningApp(42),
                                     desktop.platform().accessibility().applicationElement(42), std::nullopt));
    auto kinds = eventKinds(desktop);
    EXPECT_TRUE(contains(kinds, "unhide"));
    EXPECT_TRUE(contains(kinds, "activate"));
    EXPECT_FALSE(contains(kinds, "openApplication"));
}

TEST(TargetWindow, RaiseNeedsTheAction) {
    // "raisable" offers the action in two spellings and must still succeed. "failing" lists
    // AXRaise but answers it with an error, which separates having the action from carrying it
    // out.
    ScopedSimDesktop desktop(twoAppDesktop(42, R"("windows": [
        {"id": "plain", "number": 1, "frame": [0, 0, 400, 300]},
        {"id": "raisable", "number": 2, "frame": [0, 0, 400, 300], "actions": {"axraise": {"raise": ""}, "AXRaise": {"raise": ""}}},
        {"id": "failing", "number": 3, "frame": [0, 0, 400, 300], "actions": ["AXRaise"], "errors": {"action": {"AXRaise": -25204}}}])"));
    EXPECT_FALSE(raise(desktop.platform().accessibility(), element("plain")));
    EXPECT_TRUE(raise(desktop.platform().accessibility(), element("raisable")));
    // The result tells whether the raise worked, so a listed action that fails gives false, just
    // like a missing one.
    EXPECT_FALSE(raise(desktop.platform().accessibility(), element("failing")));
}

TEST(TargetWindow, BuildFailsWithoutAWindowOrWithoutPermission) {
    struct Case {
        const char* name;
        // A complete desktop, not a fragment, because the permission cases need a top-level
        // "permissions" member that twoAppDesktop does not write. Those two cases hold an ordinary
        // window, so their error cannot come from the window search.
        std::string desktop;
        SnapshotRecoveryPolicy policy;
        ComputerUseError::Kind kind;
        // Compared with the whole payload. For the service that is down, the text set in the
        // simulation must come through unchanged, under stateUnavailable and not permissionDenied.
        const char* message;
    } cases[] = {
        {"no window and recovery skipped", twoAppDesktop(42, R"("windows": [])"),
         SnapshotRecoveryPolicy::skipWindowRecovery, ComputerUseError::Kind::stateUnavailable,
         "Apple event error -10005: cgWindowNotFound"},
        {"no window even after recovery", twoAppDesktop(42, R"("bundleIdentifier": "sample.target", "windows": [])"),
         SnapshotRecoveryPolicy::allowWindowRecovery, ComputerUseError::Kind::stateUnavailable,
         "Apple event error -10005: cgWindowNotFound"},
        {"a window the window list never shows",
         twoAppDesktop(42, R"("windows": [{"number": 1, "frame": [0, 0, 400, 300], "onScreen": false}])"),
         SnapshotRecoveryPolicy::allowWindowRecovery, ComputerUseError::Kind::stateUnavailable,
         "Apple event error -10005: cgWindowNotFound"},
        {"accessibility not granted",
         R"({"permissions": {"accessibility": false}, "apps": [{"pid": 42, "name": "Target", "windows": [
             {"number": 1, "frame": [0, 0, 400, 300]}]}]})",
         SnapshotRecoveryPolicy::allowWindowRecovery, ComputerUseError::Kind::permissionDenied,
         "Accessibility permission is required. Run `tactory doctor` and grant access to Tactory."},
        {"the accessibility service down",
         R"({"permissions": {"accessibilityDown": "The bus is down; start it."}, "apps": [{"pid": 42,
             "name": "Target", "windows": [{"number": 1, "frame": [0, 0, 400, 300]}]}]})",
         SnapshotRecoveryPolicy::allowWindowRecovery, ComputerUseError::Kind::stateUnavailable,
         "The bus is down; start it."},
    };
    for (const auto& c : cases) {
        ScopedSimDesktop desktop(c.desktop);
        try {
            desktop.snapshotOf(42, SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults(), c.policy);
            // Reached only when no exception was thrown; without it, a snapshot that wrongly
            // succeeds would pass the case.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ComputerUseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.payload(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace tactory
