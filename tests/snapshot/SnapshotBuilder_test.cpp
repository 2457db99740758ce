/*
 * Builds snapshots of simulated desktops described in JSON and checks the rendered tree, the
 * window that was picked and the size of the screenshot. Several tests start from one editor
 * fixture and splice extra JSON into a copy of it, so the fixture itself stays as written. To make
 * an app quit in the middle of a read, a platform wrapper passes its calls to the simulated
 * desktop but supplies its own accessibility object, which counts attribute reads and stops the
 * app when the count runs out.
 */
#include "SnapshotBuilder.h"

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "PNGEncoding.h"
#include "SimDesktop.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::ScopedSimDesktop;

// A window titled Untitled of an app named Editor: a nameless group around a focused text area,
// a toolbar with a Bold button and a Wrap check box, and a menu bar with Apple, Editor and File.
const char* const editorDesktop = R"({
  "displays": [{"frame": [0, 0, 1440, 900], "scale": 2, "primary": true}],
  "frontmost": 4242,
  "apps": [{
    "pid": 4242, "name": "Editor", "bundleIdentifier": "sample.editor", "focused": "text",
    "menuBar": {"frame": [0, 0, 1440, 25], "children": [
      {"role": "AXMenuBarItem", "title": "Apple"},
      {"role": "AXMenuBarItem", "title": "Editor"},
      {"role": "AXMenuBarItem", "title": "File"}]},
    "windows": [{
      "number": 7, "title": "Untitled", "frame": [200, 100, 600, 400], "roleDescription": "standard window",
      "actions": ["AXRaise"],
      "children": [
        {"role": "AXGroup", "frame": [200, 160, 600, 340], "children": [
          {"id": "text", "role": "AXTextArea", "roleDescription": "text entry area", "value": "Hello\nWorld",
           "settable": ["AXValue"], "frame": [200, 160, 600, 340]}]},
        {"role": "AXToolbar", "roleDescription": "toolbar", "frame": [200, 100, 600, 60], "children": [
          {"role": "AXButton", "roleDescription": "button", "description": "Bold", "actions": ["AXPress"],
           "frame": [210, 110, 40, 40]},
          {"role": "AXCheckBox", "roleDescription": "check box", "title": "Wrap", "value": 1,
           "frame": [260, 110, 80, 40]}]}]
    }]
  }]
})";

// Pins which nodes get a line and an index. The nameless group gets neither, so the text area
// moves up to be a direct child of the window as 1, and the Apple menu item is left out while
// Editor and File stay. The check box's value 1 is shown as "on".
TEST(SnapshotBuilder, WorkedEditorExampleRendersByteForByte) {
    ScopedSimDesktop desktop(editorDesktop);
    auto snapshot = desktop.snapshotOf(4242);
    EXPECT_EQ(snapshot.renderedText(),
              "App=sample.editor (pid 4242)\n"
              "Window: \"Untitled\", App: Editor.\n"
              "0 standard window Untitled, Secondary Actions: Raise\n"
              "\t1 text entry area (settable, string) Hello\\nWorld\n"
              "\t2 toolbar\n"
              "\t\t3 button Bold\n"
              "\t\t4 check box Wrap Value: on\n"
              "5 menu bar\n"
              "\t6 Editor\n"
              "\t7 File\n"
              "\n"
              "The focused UI element is 1 text entry area (settable, string) Hello\\nWorld.");

    EXPECT_EQ(snapshot.mode, SnapshotMode::accessibility);
    EXPECT_EQ(snapshot.targetWindowID, 7u);
    EXPECT_EQ(snapshot.targetWindowLayer, 0);
    EXPECT_EQ(snapshot.windowBounds, (Rect{{200, 100}, {600, 400}}));
    // One element for each index from 0 to 7; the skipped group and Apple item take up no place
    // here either.
    ASSERT_EQ(snapshot.elements.size(), 8u);
    const auto& button = *snapshot.elements.at(3);
    EXPECT_EQ(button.role, "AXButton");
    // Local frames are relative to the window's origin: the button at (210, 110) in a window at
    // (200, 100) gives (10, 10), with its size unchanged.
    EXPECT_EQ(button.localFrame, (Rect{{10, 10}, {40, 40}}));
    EXPECT_EQ(button.rawActions, std::vector<std::string>{"AXPress"});
    // A press stays available as a raw action but is not listed as a secondary action, which is
    // why the Bold line ends at its name while the window's line shows Raise.
    EXPECT_TRUE(button.prettyActions.empty());
    EXPECT_EQ(snapshot.elements.at(0)->prettyActions, std::vector<std::string>{"Raise"});
    // A display with backing factor 2 captures the 600 × 400 point window at 1200 × 800 pixels.
    ASSERT_TRUE(snapshot.screenshotPNGData);
    EXPECT_EQ(pngPixelSize(*snapshot.screenshotPNGData), std::make_pair(1200, 800));
}

// The sim desktop's accessibility, whose app quits after a number of attribute reads.
class QuittingAccessibility final : public Accessibility {
public:
    // Keeps references to the simulated platform and its accessibility, so the platform must
    // outlive this object. The pid must belong to an app of that desktop, because its index is
    // dereferenced without a check when the countdown ends.
    QuittingAccessibility(SimPlatform& sim, pid_t pid, int readsBeforeQuit)
        : sim_(sim), inner_(sim.accessibility()), pid_(pid), readsLeft_(readsBeforeQuit) {}
    bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
    AXElement applicationElement(pid_t pid) override { return inner_.applicationElement(pid); }
    AXElement systemWideElement() override { return inner_.systemWideElement(); }
    AXResult<std::vector<std::string>> attributeNames(const AXElement& e) override { return inner_.attributeNames(e); }
    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        // The counter is compared before it is decremented: with 40, the first 40 reads find the
        // app running and the 41st stops it before being forwarded, so that read already meets a
        // stopped app. Afterwards the counter is negative, so the app is not stopped a second
        // time.
        if (readsLeft_-- == 0) sim_.desktop().apps[*sim_.desktop().appIndexByPID(pid_)].running = false;
        return inner_.copyAttributeValue(element, attribute);
    }
    // Forwarded without touching the counter, like the other calls here: only reads of attribute
    // values bring the quit closer, not questions about names, settability or actions.
    AXResult<bool> isAttributeSettable(const AXElement& e, std::string_view a) override {
        return inner_.isAttributeSettable(e, a);
    }
    AXError setAttributeValue(const AXElement& e, std::string_view a, const AXValue& v) override {
        return inner_.setAttributeValue(e, a, v);
    }
    AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) override { return inner_.copyActionNames(e); }
    AXError performAction(const AXElement& e, std::string_view a) override { return inner_.performAction(e, a); }
    AXResult<AXElement> elementAtPosition(const AXElement& e, Point p) override { return inner_.elementAtPosition(e, p); }
    AXResult<pid_t> processIdentifier(const AXElement& e) override { return inner_.processIdentifier(e); }

private:
    SimPlatform& sim_;
    Accessibility& inner_;
    pid_t pid_;
    int readsLeft_;
};

// The sim desktop with that accessibility.
class QuittingAppPlatform final : public Platform {
public:
    QuittingAppPlatform(SimPlatform& sim, pid_t pid, int readsBeforeQuit)
        : sim_(sim), accessibility_(sim, pid, readsBeforeQuit) {}
    std::string backendName() const override { return "sim"; }
    // The one accessor that does not hand out the simulated desktop's own object. The counter
    // lives in this platform, so each platform built starts a new countdown.
    Accessibility& accessibility() override { return accessibility_; }
    WindowServer& windows() override { return sim_.windows(); }
    InputEvents& input() override { return sim_.input(); }
    Workspace& workspace() override { return sim_.workspace(); }
    Notifications& notifications() override { return sim_.notifications(); }
    MainLoop& mainLoop() override { return sim_.mainLoop(); }
    PermissionStore& permissions() override { return sim_.permissions(); }
    Clock& clock() override { return sim_.clock(); }

private:
    SimPlatform& sim_;
    QuittingAccessibility accessibility_;
};

TEST(SnapshotBuilder, AnAppThatQuitsDuringTheWalkGivesAnErrorNotACutTree) {
    ScopedSimDesktop desktop(editorDesktop);
    // The app's description comes from a desktop on which it keeps running, and is used with the
    // fresh desktops below because they are built from the same JSON and so have the same pid.
    auto app = desktop.runningApp(4242);
    // Quitting before the walk is a missing window; quitting within it, after a few reads or many,
    // is this error.
    for (int reads : {40, 60, 90}) {
        // A new desktop for each count, since the stopped app stays stopped; reusing one would
        // make the later counts start with an app that has already quit.
        ScopedSimDesktop fresh(editorDesktop);
        QuittingAppPlatform quitting(fresh.sim(), 4242, reads);
        try {
            SnapshotBuilder::build(quitting, app, {.recovery = SnapshotRecoveryPolicy::skipWindowRecovery});
            // Reached only if the build returned a snapshot. The failure is recorded without
            // leaving the test, so the remaining counts still run.
            ADD_FAILURE() << "a snapshot after " << reads << " reads";
        } catch (const ComputerUseError& error) {
            EXPECT_EQ(error.description(),
                      "Editor quit while its accessibility tree was being read, so its state is incomplete. Run "
                      "get_app_state once it runs again.")
                << reads;
        }
    }
    // An app that keeps running is read whole, as before.
    QuittingAppPlatform lasting(desktop.sim(), 4242, 1000000);
    // A count far beyond what this small tree needs, so the wrapper never stops the app. It shows
    // that the errors above come from the quit and not from the wrapper.
    EXPECT_EQ(SnapshotBuilder::build(lasting, app, {.recovery = SnapshotRecoveryPolicy::skipWindowRecovery}).treeLines.size(),
              8u);
}

TEST(SnapshotBuilder, WithoutScreenCaptureTheTreeComesWithoutAScreenshot) {
    std::string json = editorDesktop;
    // Replacing zero characters inserts the text before the key. If the key were missing from the
    // fixture, the position would be out of range and replace would throw, so the test cannot go
    // on with unchanged JSON.
    json.replace(json.find("\"frontmost\""), 0, R"("permissions": {"screenCapture": false}, )");
    ScopedSimDesktop desktop(json);
    auto snapshot = desktop.snapshotOf(4242);
    // A denied capture costs only the picture: the window is still found and all eight lines are
    // still read.
    EXPECT_FALSE(snapshot.screenshotPNGData);
    EXPECT_EQ(snapshot.treeLines.size(), 8u);
    EXPECT_EQ(snapshot.targetWindowID, 7u);
}

TEST(SnapshotBuilder, SelectedTextReplacesTheFocusedLine) {
    std::string json = editorDesktop;
    // Lands in the text area, the only element with a settable value.
    json.replace(json.find(R"("settable": ["AXValue"])"), 0, R"("attributes": {"AXSelectedText": " World\n"}, )");
    ScopedSimDesktop desktop(json);
    auto snapshot = desktop.snapshotOf(4242, SnapshotTextLimit::count(3));
    // The selection " World\n" loses its leading blank and is then cut to three characters plus
    // "...". The limit applies to titles and values as well, so File becomes "Fil..." and the
    // focused line ends in "Hel...".
    EXPECT_EQ(snapshot.selectedText, "Wor...");
    EXPECT_TRUE(snapshot.renderedText().ends_with("\t7 Fil...\n\nSelected text: [Wor...]")) << snapshot.renderedText();
    // The focused element and its summary are still filled in, although the rendered text closes
    // with the selection instead.
    EXPECT_EQ(snapshot.focusedSummary, "1 text entry area (settable, string) Hel...");
    EXPECT_EQ(snapshot.focusedElement, AXElement("4242/text"));
}

TEST(SnapshotBuilder, EveryBuildAsksTheAppForItsFullTree) {
    ScopedSimDesktop desktop(editorDesktop);
    desktop.snapshotOf(4242);
    desktop.snapshotOf(4242);
    int writes = 0;
    for (const auto& event : desktop.sim().events()) {
        if (event.value("kind", "") != "setAttribute") continue;
        auto attribute = event.value("attribute", "");
        if (attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface") ++writes;
    }
    // Two attributes for each of two builds. Asking only once per app would give 2.
    EXPECT_EQ(writes, 4);
}

TEST(SnapshotBuilder, CapturesTheWindowTitledLikeTheAccessibilityWindow) {
    ScopedSimDesktop desktop(R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
      "apps": [{"pid": 42, "name": "App", "focusedWindow": "second", "windows": [
        {"number": 1, "title": "First", "frame": [0, 0, 400, 300]},
        {"id": "second", "number": 2, "title": "Second", "frame": [500, 0, 400, 300]}]}]})");
    auto snapshot = desktop.snapshotOf(42);
    EXPECT_EQ(snapshot.windowTitle, "Second");
    // Both windows are 400 × 300, so the picture's size cannot tell them apart; the window number
    // and the bounds prove that the second was chosen although the first is listed before it.
    EXPECT_EQ(snapshot.targetWindowID, 2u);
    EXPECT_EQ(snapshot.windowBounds, (Rect{{500, 0}, {400, 300}}));
    EXPECT_EQ(pngPixelSize(*snapshot.screenshotPNGData), std::make_pair(400, 300));
}

TEST(SnapshotBuilder, ValuesOfTheWrongTypeCountAsAbsent) {
    // No app has the system's focus, and the app answers its focused element and menu bar with
    // texts instead of elements.
    std::string json = editorDesktop;
    json.replace(json.find(R"("menuBar")"), 0,
                 R"("attributes": {"AXFocusedUIElement": "text", "AXMenuBar": "menu"}, )");
    // 17 is the length of the searched text, so the key and its value are replaced as a whole,
    // unlike the pure insertions elsewhere.
    json.replace(json.find(R"("frontmost": 4242)"), 17, R"("frontmost": null)");
    ScopedSimDesktop desktop(json);
    auto snapshot = desktop.snapshotOf(4242, SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults(),
                                       SnapshotRecoveryPolicy::skipWindowRecovery);
    EXPECT_FALSE(snapshot.focusedElement);
    EXPECT_FALSE(snapshot.focusedSummary);
    // Window, text area, toolbar, button and check box remain; the menu bar and its two items make
    // up the difference to the usual eight.
    EXPECT_EQ(snapshot.treeLines.size(), 5u);  // the window's lines, no menu bar
}

TEST(SnapshotBuilder, HugeWindowsAreCapturedWithinTheSizeLimits) {
    ScopedSimDesktop desktop(R"({"displays": [{"frame": [0, 0, 1440, 900], "scale": 2, "primary": true}],
      "frontmost": 42, "apps": [{"pid": 42, "name": "App", "windows": [
        {"number": 1, "title": "Long", "frame": [0, 0, 300, 1e9]}]}]})");
    auto snapshot = desktop.snapshotOf(42);
    // The bounds keep the full height in points; only the picture is limited.
    EXPECT_EQ(snapshot.windowBounds, (Rect{{0, 0}, {300, 1e9}}));
    ASSERT_TRUE(snapshot.screenshotPNGData);
    // The long side is brought down to 1280 and the short side would be 300 × 1280 / 1e9, far
    // below one pixel, so it is held at 1. At full resolution the window would be 600 × 2e9
    // pixels, trillions of bytes as RGBA, so it cannot be captured whole and shrunk afterwards.
    EXPECT_EQ(pngPixelSize(*snapshot.screenshotPNGData), std::make_pair(1, 1280));
    EXPECT_EQ(snapshot.treeLines, std::vector<std::string>{"0 standard window Long"});
}

}  // namespace
}  // namespace tactory
