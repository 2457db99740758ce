// Loading desktop files: the sample desktops load, and bad files are refused with the place in the
// file as a JSON pointer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SimPlatform.h"

namespace tactory {
namespace {

// Checks how JSON descriptions of a desktop become a simulated platform, mainly by feeding in
// broken ones and comparing the exact error text. Such cases go through refusal, which turns a
// thrown PlatformUnavailableError into a string and gives "accepted" when nothing is thrown, so a
// text that wrongly loads shows up as an ordinary mismatch. elementChain builds nested desktops on
// both sides of the depth limit: 257 levels must be refused, 256 must load and still answer
// queries. The remaining tests read real files, for failures to open, the sample desktops and
// paths resolved against the file's directory.
std::string refusal(const std::string& text) {
    try {
        makeSimPlatformFromText(text);
    } catch (const PlatformUnavailableError& error) {
        return error.what();
    }
    return "accepted";
}

// A count of zero gives an empty string, so a chain of one level gets no wrappers at all.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// A window holding a chain of `levels` elements, each the only child of the one before (written
// through a repeat of one copy at every level when `throughRepeats`), the innermost at [5, 5, 2, 2].
std::string elementChain(int levels, bool throughRepeats) {
    // A repeat wraps each level in two objects instead of one, so its closing text needs one more
    // brace. The opening and closing strings have to be changed together.
    std::string open = throughRepeats ? R"({"repeat": 1, "element": {"children": [)" : R"({"children": [)";
    std::string close = throughRepeats ? "]}}" : "]}";
    // There are levels - 1 wrappers around the innermost element, so the window itself is not
    // counted as a level. Through repeats each wrapper adds three JSON nestings: 257 levels reach
    // 256 * 3 + 8 = 776, which stays under the 1024 allowed for the JSON, so it is the element
    // limit that trips.
    return R"({"apps": [{"pid": 1, "name": "A", "windows": [{"number": 1, "frame": [0, 0, 10, 10], "children": [)" +
           repeated(open, levels - 1) + R"({"id": "deepest", "frame": [5, 5, 2, 2], "colour": "#ff0000"})" +
           repeated(close, levels - 1) + "]}]}]}";
}

TEST(SimDesktopFile, BadDesktopsAreRefusedWithThePlaceInTheFile) {
    struct Case {
        std::string text;
        // The whole text of the exception. Syntax errors, numbers too large to parse and excessive
        // JSON nesting carry a byte position counted from 1; the other cases carry a JSON pointer.
        // The unclosed {"apps": [ is 10 bytes long, so its error sits at byte 11, just past the
        // end.
        std::string message;
    };
    // A missing field is reported at the object that lacks it, a duplicate id at its second
    // occurrence. In a pointer the slash of a/b is written ~1. In the 1024-level case three levels
    // are open before the brackets start at byte 31, so level 1025 is bracket 1022, at byte 30 +
    // 1022 = 1052; the brackets inside the string "[{" do not count. Nested repeats multiply:
    // 100000 * 100000 is 10^10, far over either cap.
    const Case cases[] = {
        {R"({"apps": [)", "desktop.json: not valid JSON (at byte 11)"},
        {R"({"apps": [], "clock": {"wallStart": 1e400}})", "desktop.json: a number is out of range (at byte 37)"},
        {R"([1])", "desktop.json: /: expected an object, found an array"},
        {R"({"apps": 3})", "desktop.json: /apps: expected an array, found a number"},
        {R"({"apps": [{"name": "A"}]})", "desktop.json: /apps/0: missing field \"pid\""},
        {R"({"apps": [{"pid": 4}]})", "desktop.json: /apps/0: missing field \"name\""},
        {R"({"apps": [{"pid": 4, "name": 3}]})", "desktop.json: /apps/0/name: expected a string, found a number"},
        {R"({"apps": [{"pid": 1e300, "name": "A"}]})", "desktop.json: /apps/0/pid: integer out of range"},
        {R"({"apps": [{"pid": -4, "name": "A"}]})", "desktop.json: /apps/0/pid: integer out of range: -4"},
        {R"({"apps": [{"pid": 42, "name": "A"}, {"pid": 42, "name": "B"}]})",
         "desktop.json: /apps/1/pid: duplicate process id 42"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"number": 5, "frame": [0, 0, 1, 1]}]},
                     {"pid": 2, "name": "B", "windows": [{"number": 5, "frame": [0, 0, 1, 1]}]}]})",
         "desktop.json: /apps/1/windows/0/number: duplicate window number 5"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "children": [{"id": "x"}, {"id": "x"}]}]}]})",
         "desktop.json: /apps/0/windows/0/children/1/id: duplicate element id \"x\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "attributes": {"AXLinked": {"element": "nope"}}}]}]})",
         "desktop.json: /apps/0/windows/0/attributes/AXLinked/element: unknown element id \"nope\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "actions": {"AXPress": [{"focus": "nope"}]}}]}]})",
         "desktop.json: /apps/0/windows/0/actions/AXPress/0: unknown element id \"nope\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "actions": {"AXPress": {"explode": true}}}]}]})",
         "desktop.json: /apps/0/windows/0/actions/AXPress: unknown effect explode"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "children": [{"titel": "x"}]}]}]})",
         "desktop.json: /apps/0/windows/0/children/0/titel: unknown field \"titel\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "errors": {"read": {"AXTitle": -1}}}]}]})",
         "desktop.json: /apps/0/windows/0/errors/read/AXTitle: expected an accessibility error name or code (-25200 to -25212)"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1]}]}]})",
         "desktop.json: /apps/0/windows/0/frame: expected [x, y, width, height]"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, -1, 1]}]}]})",
         "desktop.json: /apps/0/windows/0/frame: width and height must not be negative"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"title": "x"}]}]})",
         "desktop.json: /apps/0/windows/0: missing field \"frame\""},
        {R"({"apps": [{"pid": 1, "name": "A", "focused": "nope"}]})",
         "desktop.json: /apps/0/focused: unknown element id \"nope\""},
        {R"({"frontmost": 9, "apps": [{"pid": 1, "name": "A"}]})", "desktop.json: /frontmost: no running app with process id 9"},
        {R"({"installed": [{"path": "/A.app", "launches": 9}]})", "desktop.json: /installed/0/launches: no app with process id 9"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "children": [{"id": "@1"}]}]}]})",
         "desktop.json: /apps/0/windows/0/children/0/id: element ids must not be empty or start with \"@\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "attributes": {"AXV": {"point": [1]}}}]}]})",
         "desktop.json: /apps/0/windows/0/attributes/AXV/point: expected [x, y]"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "colour": "red"}]}]})",
         "desktop.json: /apps/0/windows/0/colour: expected a colour \"#rrggbb\" or \"#rrggbbaa\""},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "attributes": {"a/b": {"x": 1}}}]}]})",
         "desktop.json: /apps/0/windows/0/attributes/a~1b: unknown value form \"x\""},
        {elementChain(257, false),
         "desktop.json: /apps/0/windows/0" + repeated("/children/0", 257) + ": elements nest deeper than 256 levels"},
        {elementChain(257, true),
         "desktop.json: /apps/0/windows/0/children/0" + repeated("/element/children/0", 256) + ": elements nest deeper than 256 levels"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "attributes": {"AXV": )" +
             repeated("[", 257) + repeated("]", 257) + "}}]}]}",
         "desktop.json: /apps/0/windows/0/attributes/AXV" + repeated("/0", 256) + ": lists nest deeper than 256 levels"},
        {R"({"apps": [{"name": "[{", "x": )" + repeated("[", 100000) + repeated("]", 100000) + "}]}",
         "desktop.json: arrays and objects nest deeper than 1024 levels (at byte 1052)"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1], "children": [
              {"repeat": 100000, "element": {"children": [{"repeat": 100000, "element": {}}]}}]}]}]})",
         "desktop.json: /apps/0/windows/0/children/0/element/children/0/element: a desktop holds at most 200000 elements"},
        {R"({"apps": [{"pid": 1, "name": "A", "windows": [{"frame": [0, 0, 1, 1],
              "attributes": {"AXV": [{"repeat": 100000, "value": [{"repeat": 100000, "value": 1}]}]}}]}]})",
         "desktop.json: /apps/0/windows/0/attributes/AXV/0/value/0/value: lists hold at most 2000000 members in all"},
    };
    // Non-fatal checks, so one wrong message does not hide the cases after it.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(SimDesktopFile, ElementsAtTheDeepestLevelAnswerReadsHitTestsAndCaptures) {
    // 256 levels is the deepest chain accepted, one less than the chains refused above.
    auto platform = makeSimPlatformFromText(elementChain(256, true));
    Accessibility& ax = platform->accessibility();
    // The point (6, 6) lies inside the innermost frame, which spans 5 to 7 on both axes. The 255
    // elements around it give no frame, so the search has to go down through them all the same.
    auto hit = ax.elementAtPosition(ax.applicationElement(1), Point{6, 6});
    ASSERT_TRUE(hit.ok());
    // An identity is the process id, a slash and the element's id from the file.
    EXPECT_EQ(hit->identity(), "1/deepest");
    EXPECT_TRUE(ax.copyAttributeValue(*hit, "AXParent").ok());
    // The window is 10 x 10 points, so this size gives one pixel per point.
    auto image = platform->windows().captureWindow(1, 10, 10, std::chrono::seconds(1));
    ASSERT_TRUE(image);
    // Four bytes per pixel and ten pixels per row: (6 * 10 + 6) * 4 = 264 is the first byte of
    // pixel (6, 6).
    const uint8_t* pixel = &image->pixels[(6 * 10 + 6) * 4];
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(SimDesktopFile, UnreadableFileIsRefusedWithItsPath) {
    std::string missing = testing::TempDir() + "/no-such-desktop.json";
    // An endless device in the file's place is refused, not read.
    const std::pair<std::string, std::string> cases[] = {
        {missing, missing + ": cannot read the desktop file: No such file or directory"},
        {"/dev/zero", "/dev/zero: cannot read the desktop file: the file is not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        try {
            makeSimPlatformFromFile(path);
            // Reached only when nothing was thrown; without it a file that loads would pass
            // unnoticed.
            ADD_FAILURE() << "accepted " << path;
        } catch (const PlatformUnavailableError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(SimDesktopFile, SampleDesktopsLoad) {
    // A sample added to this directory is covered without a change here. Subdirectories are not
    // entered.
    for (const auto& entry : std::filesystem::directory_iterator(TACTORY_TESTS_DIR "/desktops")) {
        if (entry.path().extension() != ".json") continue;
        EXPECT_NO_THROW(makeSimPlatformFromFile(entry.path().string())) << entry.path();
    }
}

TEST(SimDesktopFile, PermissionDatabasePathsAreRelativeToTheFile) {
    // The expected paths below are made by plain concatenation and compared as strings, so the
    // directory has to be in normal form: a doubled slash would be enough to make them differ.
    std::string directory = (std::filesystem::path(testing::TempDir()) / "sim-permissions").lexically_normal().string();
    std::filesystem::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(directory + "/desktop.json")
        << R"({"permissions": {"screenCapture": false, "systemDatabase": "db/system.db", "userDatabase": "/abs/user.db"}})";
    auto platform = makeSimPlatformFromFile(directory + "/desktop.json");
    // A relative path is joined to the directory of the desktop file, not to the working directory
    // of the test.
    EXPECT_EQ(platform->permissions().systemDatabasePath(), directory + "/db/system.db");
    EXPECT_EQ(platform->permissions().userDatabasePath(), "/abs/user.db");
    EXPECT_FALSE(platform->windows().canCaptureScreen());
    // The file does not mention accessibility, and refusing screen capture must not take that
    // permission away.
    EXPECT_TRUE(platform->accessibility().isProcessTrusted());
}

}  // namespace
}  // namespace tactory
