#include "MissingWindow.h"

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "PNGEncoding.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::ScopedSimDesktop;

// App 7 ("Editor") holds the focus; app 42 ("Target") is the one asked for, with `targetApp`'s members.
std::string desktopWithTarget(const std::string& targetApp) {
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 7, "apps": [
        {"pid": 7, "name": "Editor", "bundleIdentifier": "sample.editor", "focused": "field", "windows": [{"id": "own",
          "number": 70, "frame": [0, 0, 300, 300], "children": [{"id": "field", "role": "AXTextField"}]}]},
        {"pid": 42, "name": "Target", "bundleIdentifier": "sample.target", )" +
           targetApp + "}]}";
}

const char* const windowAt = R"("number": 1, "title": "Doc", "frame": [400, 100, 400, 300])";
// An app the accessibility service does not know: every read of its element finds no element.
const std::string untracked =
    R"("errors": {"read": {"AXWindows": -25202, "AXFocusedWindow": -25202, "AXRole": -25202}}, "windows": [{"id": "w", )";

TEST(MissingWindow, TheCauseIsToldFromTheAppsElementAndTheWindowList) {
    struct Case {
        const char* name;
        std::string app;
        WindowProblem expected;
    } cases[] = {
        {"no window at all", R"("windows": [])", WindowProblem::noWindow},
        {"every window minimised", std::string(R"("windows": [{"id": "w", "minimized": true, )") + windowAt + "}]",
         WindowProblem::onlyMinimised},
        {"an app whose calls time out", std::string(R"("hung": true, "windows": [{"id": "w", )") + windowAt + "}]",
         WindowProblem::notAnswering},
        {"a window on screen that the tree leaves out",
         std::string(R"("windows": [{"id": "w", "accessible": false, )") + windowAt + "}]", WindowProblem::unlistedWindows},
        {"an app the accessibility service does not know",
         std::string(untracked) + windowAt + "}]",
         WindowProblem::noAccessibilityTree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSimDesktop desktop(desktopWithTarget(c.app));
        auto& accessibility = desktop.platform().accessibility();
        EXPECT_EQ(diagnoseMissingWindow(desktop.platform(), desktop.runningApp(42), accessibility.applicationElement(42)),
                  c.expected);
    }
}

std::vector<std::string> eventKinds(ScopedSimDesktop& desktop) {
    std::vector<std::string> kinds;
    for (const auto& event : desktop.sim().events()) kinds.push_back(event.value("kind", ""));
    return kinds;
}

bool activatesOrRaises(const std::vector<std::string>& kinds) {
    for (const auto& kind : kinds) {
        if (kind == "activate" || kind == "unhide" || kind == "openApplication") return true;
    }
    return false;
}

// In the default configuration get_app_state never brings another app's window forward: a
// minimised window stays minimised, the user's app keeps the focus, and the error says why. Under
// the switch the recovery runs as before.
TEST(MissingWindow, GetAppStateActivatesNothingWithoutTheSwitch) {
    const std::string minimised =
        std::string(R"("windows": [{"id": "w", "minimized": true, "settable": ["AXMinimized", "AXMain", "AXFocused"],
            "actions": {"AXRaise": {"raise": ""}}, )") + windowAt + "}]";
    struct Case {
        const char* name;
        TactoryConfiguration::Values values;
        bool recovers;
    } cases[] = {
        {"default configuration", {}, false},
        {"switch on", {{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "1"}}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSimDesktop desktop(desktopWithTarget(minimised));
        c.values.emplace("TACTORY_VISUAL_CURSOR", "0");
        ComputerUseService service(desktop.platform(), TactorySettings(TactoryConfiguration(c.values)));
        auto frontBefore = desktop.platform().workspace().frontmostApplication();
        bool succeeded = true;
        try {
            service.getAppState({"Target"});
        } catch (const ComputerUseError& error) {
            succeeded = false;
            // The simulated desktop keeps the original text.
            EXPECT_EQ(error.payload(), "Apple event error -10005: cgWindowNotFound");
        }
        EXPECT_EQ(succeeded, c.recovers);
        EXPECT_EQ(activatesOrRaises(eventKinds(desktop)), c.recovers);
        if (!c.recovers) {
            ASSERT_TRUE(frontBefore);
            EXPECT_EQ(desktop.platform().workspace().frontmostApplication()->pid, frontBefore->pid);
        }
    }
}

// An app without an accessibility tree is named as such at once: its snapshot is the picture of its
// window with a line that says what still works, and nothing is activated or waited for.
TEST(MissingWindow, AnAppWithoutAnAccessibilityTreeIsShownAsItsPicture) {
    ScopedSimDesktop desktop(desktopWithTarget(
        std::string(untracked) + windowAt + "}]"));
    auto started = desktop.platform().clock().now();
    auto snapshot = desktop.snapshotOf(42, SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults(),
                                       SnapshotRecoveryPolicy::skipWindowRecovery);
    EXPECT_EQ(desktop.platform().clock().now(), started);
    EXPECT_EQ(snapshot.windowTitle, "Doc");
    EXPECT_EQ(snapshot.targetWindowID, 1u);
    ASSERT_TRUE(snapshot.screenshotPNGData);
    EXPECT_TRUE(snapshot.elements.empty());
    EXPECT_EQ(snapshot.renderedText(),
              "App=sample.target (pid 42)\nWindow: \"Doc\", App: Target.\n"
              "Target exposes no accessibility tree, so its elements cannot be listed or addressed by index. The "
              "screenshot shows its window; clicks, scrolls and drags by screenshot point (x, y), press_key and "
              "type_text go to its window where the desktop can deliver them, and fail saying so where it cannot.");
    EXPECT_FALSE(activatesOrRaises(eventKinds(desktop)));
}

}  // namespace
}  // namespace tactory
