/*
 * Builds the accessibility snapshot of one simulated app and checks it twice: as the complete
 * rendered text, and as the separate fields a caller would use. The desktop is described in JSON
 * and installed by a scoped object, which has to exist before the snapshot is taken and stays in
 * place until the test ends. Element numbers in the text are also the indexes into the snapshot's
 * element list, so a change to which elements are kept shifts both sets of expectations.
 */
#include "SnapshotBuilder.h"

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "PNGEncoding.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::ScopedSimDesktop;
using testing::snapshotOf;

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

TEST(SnapshotBuilder, WorkedEditorExampleRendersByteForByte) {
    ScopedSimDesktop desktop(editorDesktop);
    auto snapshot = snapshotOf(4242);
    // Numbers run depth first and tabs show depth. The nameless group gets no line, so the text
    // area moves up to number 1 directly under the window, and the Apple menu is left out as well.
    // The JSON parser turns the value's \n into a real line break, which the renderer escapes
    // again to keep one element per line.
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
    // Eight elements are numbers 0 to 7, from the window to the File menu, which makes number 3
    // the Bold button.
    ASSERT_EQ(snapshot.elements.size(), 8u);
    const auto& button = *snapshot.elements.at(3);
    EXPECT_EQ(button.role, "AXButton");
    // Local frames are relative to the window's origin: (210, 110) minus (200, 100) gives (10,
    // 10), and the size is unchanged.
    EXPECT_EQ(button.localFrame, (Rect{{10, 10}, {40, 40}}));
    EXPECT_EQ(button.rawActions, std::vector<std::string>{"AXPress"});
    // A press action stays in the raw list but is not offered as a readable one, which is why the
    // button's line shows no secondary actions, while the window's AXRaise becomes Raise.
    EXPECT_TRUE(button.prettyActions.empty());
    EXPECT_EQ(snapshot.elements.at(0)->prettyActions, std::vector<std::string>{"Raise"});
    // A display with backing factor 2 captures the 600 × 400 point window at 1200 × 800 pixels.
    ASSERT_TRUE(snapshot.screenshotPNGData);
    EXPECT_EQ(pngPixelSize(*snapshot.screenshotPNGData), std::make_pair(1200, 800));
}

}  // namespace
}  // namespace tactory
