/*
 * Checks how the accessibility elements of a window become numbered, indented text lines. Each
 * rendering test describes a desktop in JSON, keeps it alive for one scope, takes a snapshot of
 * the app with pid 42 and compares its lines, and in places its element records, with text written
 * out by hand. The row helpers build long lists and tables whose height decides how many rows
 * show. The last two tests call the traversal and merging rules directly, without a desktop. In
 * the expected text the tabs give the depth and the leading number is the element's index.
 */
#include "TreeRenderer.h"

#include <gtest/gtest.h>

#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::linesBelowWindow;
using testing::oneWindowDesktop;
using testing::ScopedSimDesktop;

// Rows 20 points high from the top of a container at y = 100 (window coordinates start at 100).
std::string rows(int count, const std::string& role, bool twoCells) {
    // The rows come back joined by commas but without brackets, so the caller can put them in an
    // array of its own; a count of 0 gives an empty string. Row 3, for example, has the id r3 and
    // covers y = 160 to 180.
    std::string json;
    for (int i = 0; i < count; ++i) {
        if (i) json += ",";
        std::string n = std::to_string(i);
        json += R"({"id": "r)" + n + R"(", "role": ")" + role + R"(", "frame": [100, )" + std::to_string(100 + 20 * i) +
                R"(, 800, 20], "children": [{"role": "AXCell", "children": [{"role": "AXStaticText", "value": "Name )" + n +
                R"("}]})";
        // The second cell gives the row a text beyond its first one, which the table test expects
        // on a line of its own.
        if (twoCells) json += R"(, {"role": "AXCell", "children": [{"role": "AXStaticText", "value": "Size )" + n + R"("}]})";
        json += "]}";
    }
    return json;
}

// The ids must match those that rows() hands out, so a container has to call both with the same
// count.
std::string rowReferences(int count) {
    std::string json;
    // Wrapping the right-hand literal in std::string makes + join strings; two plain character
    // pointers can't be added.
    for (int i = 0; i < count; ++i) json += (i ? ", " : "") + std::string(R"({"element": "r)") + std::to_string(i) + "\"}";
    return json;
}

// Reports each row twice, by reference in AXRows and in full under children, while the expected
// lines hold it once. The height sets how many rows of 20 points fit: 240 holds 12 and 400 holds
// 20. std::to_string writes 240 as 240.000000, which is still a valid JSON number.
std::string rowContainer(const std::string& role, int count, double height, bool twoCells) {
    return R"({"role": ")" + role + R"(", "frame": [100, 100, 800, )" + std::to_string(height) +
           R"(], "attributes": {"AXRows": [)" + rowReferences(count) + "]}, \"children\": [" + rows(count, "AXRow", twoCells) +
           "]}";
}

// One desktop and the text it must give. The children are one or more JSON elements separated by
// commas, without brackets, so a case can put several elements side by side in the window.
struct WalkCase {
    const char* name;
    std::string children;
    std::string expected;  // the lines below the window line
};

TEST(TreeRenderer, ShowsWhatMattersAndFoldsWhatRepeats) {
    // Frames are printed relative to the window's corner at (100, 100): an element at [110, 120]
    // reads x=10, y=20. In the escaping case the raw literal's two backslashes are one in the
    // title, and the four in the expected literal are two in the output. In the case of the
    // element inside itself, G shows again under X because it isn't yet an ancestor on that path,
    // but the walk stops there, since its child B is one.
    const WalkCase cases[] = {
        {"a nameless group around one text field gives it its place",
         R"({"role": "AXGroup", "children": [{"role": "AXTextField", "value": "x", "settable": ["AXValue"]}]})",
         "\t1 text field (settable, string) Value: x"},
        {"outside web content a nameless group of two buttons is skipped",
         R"({"role": "AXGroup", "children": [{"role": "AXButton", "title": "A"}, {"role": "AXButton", "title": "B"}]})",
         "\t1 button A\n\t2 button B"},
        {"in web content the same group gets a container line",
         R"({"role": "AXWebArea", "roleDescription": "HTML content", "children": [{"role": "AXGroup", "children": [
              {"role": "AXButton", "title": "A"}, {"role": "AXButton", "title": "B"}]}]})",
         "\t1 HTML content\n\t\t2 container\n\t\t\t3 button A\n\t\t\t4 button B"},
        {"a small clickable group is one button line with its texts and frame",
         R"({"role": "AXGroup", "frame": [110, 120, 200, 40], "actions": ["AXPress"], "children": [
              {"role": "AXStaticText", "value": "Tea"}, {"role": "AXStaticText", "value": "3.50"}]})",
         "\t1 button Tea 3.50 Frame: x=10, y=20, w=200, h=40"},
        {"the same group 300 points wide is a container with the joined texts",
         R"({"role": "AXGroup", "frame": [110, 120, 300, 40], "actions": ["AXPress"], "children": [
              {"role": "AXStaticText", "value": "Tea"}, {"role": "AXStaticText", "value": "3.50"}]})",
         "\t1 container Tea 3.50"},
        {"a clickable group with a link below is neither compact nor summarised, so it is skipped",
         R"({"role": "AXGroup", "frame": [110, 120, 200, 40], "actions": ["AXPress"], "children": [
              {"role": "AXLink", "url": "https://x.test/", "children": [{"role": "AXStaticText", "value": "Go"}]}]})",
         "\t1 link\n\t\t2 static text Go"},
        {"a picture and two texts: container, a text line one deeper, then the picture",
         R"({"role": "AXGroup", "children": [{"role": "AXImage", "description": "Logo"},
              {"role": "AXStaticText", "value": "Acme"}, {"role": "AXStaticText", "value": "Est. 1900"}]})",
         "\t1 container\n\t\t2 text Acme Est. 1900\n\t\t3 image Logo"},
        {"counters stay separate lines",
         R"({"role": "AXGroup", "children": [{"role": "AXStaticText", "value": "Page"},
              {"role": "AXStaticText", "value": "3 / 10"}]})",
         "\t1 static text Page\n\t2 static text 3 / 10"},
        {"time ranges stay separate lines",
         R"({"role": "AXGroup", "children": [{"role": "AXStaticText", "value": "Standup"},
              {"role": "AXStaticText", "value": "9:30 - 10:00"}]})",
         "\t1 static text Standup\n\t2 static text 9:30 - 10:00"},
        {"a summary spaces out blank-colon-blank",
         R"({"role": "AXGroup", "children": [{"role": "AXStaticText", "value": "Total"},
              {"role": "AXStaticText", "value": ": 4"}]})",
         "\t1 container Total :  4"},
        {"a link with a title and a URL is one line without its children",
         R"({"role": "AXLink", "title": "Docs", "url": "https://x.test/docs", "children": [
              {"role": "AXStaticText", "value": "Docs"}]})",
         "\t1 link [Docs](https://x.test/docs)"},
        {"a link described Docs, its URL a plain string, shows no description segment",
         R"({"role": "AXLink", "description": "Docs", "attributes": {"AXURL": "https://x.test/d"}})",
         "\t1 link [Docs](https://x.test/d)"},
        {"link text brackets and backslashes are escaped, the URL never",
         R"({"role": "AXLink", "title": "a [b] \\c", "url": "https://x.test/[q]"})",
         "\t1 link [a \\[b\\] \\\\c](https://x.test/[q])"},
        {"a link without a URL keeps its title and children",
         R"({"role": "AXLink", "title": "Docs", "children": [{"role": "AXStaticText", "value": "Docs"}]})",
         "\t1 link Docs\n\t\t2 static text Docs"},
        {"a link without title, description and value keeps its line and children",
         R"({"role": "AXLink", "url": "https://x.test/", "children": [{"role": "AXStaticText", "value": "Read"}]})",
         "\t1 link\n\t\t2 static text Read"},
        {"an element reported as child and as contents is listed once",
         R"({"role": "AXScrollArea", "attributes": {"AXContents": [{"element": "a"}]}, "children": [
              {"id": "a", "role": "AXButton", "title": "A"}]})",
         "\t1 scroll area\n\t\t2 button A"},
        {"in a long child list, elements also reported as contents are listed once, in first order",
         [] {
             // The 40 buttons are children in the order b0 to b39, and the contents name them from
             // b39 down to b0. The opposite orders show which report decides the place of an
             // element: the expected lines follow the children.
             std::string contents, children;
             for (int i = 0; i < 40; ++i) {
                 std::string n = std::to_string(i);
                 children += (i ? ", " : "") + std::string(R"({"id": "b)") + n + R"(", "role": "AXButton", "title": "B)" + n + "\"}";
                 contents += (i ? ", " : "") + std::string(R"({"element": "b)") + std::to_string(39 - i) + "\"}";
             }
             // The literal closes the scroll area before it adds the button with the id extra,
             // which is therefore a child of the window that the contents merely refer to.
             return R"({"role": "AXScrollArea", "attributes": {"AXContents": [)" + contents +
                    R"(, {"element": "extra"}]}, "children": [)" + children +
                    R"(]}, {"id": "extra", "role": "AXButton", "title": "Extra"})";
         }(),
         [] {
             // The scroll area is 1, so button i is i + 2 and B39 is 41. Extra then shows twice,
             // as 42 under the scroll area and as 43 under the window: duplicates are dropped
             // within one element's child list, not across the whole tree.
             std::string lines = "\t1 scroll area";
             for (int i = 0; i < 40; ++i) lines += "\n\t\t" + std::to_string(i + 2) + " button B" + std::to_string(i);
             return lines + "\n\t\t42 button Extra\n\t43 button Extra";
         }()},
        {"an element that is its own descendant is visited once per path, never inside itself",
         R"({"id": "g", "role": "AXGroup", "title": "G", "children": [
              {"id": "b", "role": "AXButton", "title": "B", "attributes": {"AXChildren": [{"element": "g"}]}}]},
            {"role": "AXButton", "title": "X", "attributes": {"AXChildren": [{"element": "b"}]}})",
         "\t1 container G\n\t\t2 button B\n\t3 button X\n\t\t4 button B\n\t\t\t5 container G"},
        {"generated identifiers are hidden, others shown",
         R"({"role": "AXButton", "title": "A", "identifier": "_NS:12"}, {"role": "AXButton", "title": "B", "identifier": "save"})",
         "\t1 button A\n\t2 button B ID: save"},
        {"a list showing 12 of its 500 rows says so",
         rowContainer("AXList", 500, 240, false),
         [] {
             // A height of 240 fits 12 rows of 20 points, hence 0-11. The range counts rows from
             // 0, while the element numbers start at 2 because the window and the list come first.
             std::string lines = "\t1 list (showing 0-11 of 500 items)";
             for (int i = 0; i < 12; ++i) lines += "\n\t\t" + std::to_string(i + 2) + " row Name " + std::to_string(i);
             return lines;
         }()},
        {"a list whose rows are all visible has no summary",
         rowContainer("AXList", 2, 240, false), "\t1 list\n\t\t2 row Name 0\n\t\t3 row Name 1"},
    };
    for (const auto& c : cases) {
        // The desktop is made anew for each case and ends with the loop body, so no state passes
        // from one case to the next.
        ScopedSimDesktop desktop(oneWindowDesktop(c.children));
        // EXPECT lets the remaining cases run after a mismatch, and the name tells which one
        // failed.
        EXPECT_EQ(linesBelowWindow(desktop.snapshotOf(42)), c.expected) << c.name;
    }
}

TEST(TreeRenderer, TablesShowTheirVisibleRowsAndUnselectedRowsAsTextLines) {
    // 400 points hold 20 of the 1000 rows, each with two cells.
    ScopedSimDesktop desktop(oneWindowDesktop(rowContainer("AXTable", 1000, 400, true)));
    auto snapshot = desktop.snapshotOf(42);
    // The window and the table take one line each and every visible row takes two, 42 in all. This
    // has to be an ASSERT: the checks below index up to 41 and would read past the end of a
    // shorter vector.
    ASSERT_EQ(snapshot.treeLines.size(), 2u + 20 * 2);
    // Unlike the list that shows 12 of its 500 rows, a table gets no count on its line.
    EXPECT_EQ(snapshot.treeLines[1], "\t1 table");
    EXPECT_EQ(snapshot.treeLines[2], "\t\t2 row Name 0");
    EXPECT_EQ(snapshot.treeLines[3], "Size 0");  // no indentation, no number, no record
    EXPECT_EQ(snapshot.treeLines[41], "Size 19");
    // The window, the table and 20 rows have records; the 20 text lines have none.
    EXPECT_EQ(snapshot.elements.size(), 22u);
    // Row i is element i + 2, which makes 21 the last visible row.
    EXPECT_EQ(snapshot.elements.at(21)->role, "AXRow");
}

TEST(TreeRenderer, SelectedRowShowsItsCellsInsteadOfTextLines) {
    // The row is selected and has two cells, each with a static text, so both forms of output
    // would be possible; only the selection picks the one with cells.
    ScopedSimDesktop desktop(oneWindowDesktop(R"({"role": "AXTable", "attributes": {"AXRows": [{"element": "r"}]},
        "children": [{"id": "r", "role": "AXRow", "selected": true, "children": [
          {"role": "AXCell", "children": [{"role": "AXStaticText", "value": "Name"}]},
          {"role": "AXCell", "children": [{"role": "AXStaticText", "value": "Size"}]}]}]})"));
    // The row line still carries the text of its first cell, which then appears again below as
    // element 4. Each cell and text has its own number here, unlike the text lines of an
    // unselected row.
    EXPECT_EQ(linesBelowWindow(desktop.snapshotOf(42)),
              "\t1 table\n\t\t2 row (selected) Name\n\t\t\t3 cell\n\t\t\t\t4 static text Name\n"
              "\t\t\t5 cell\n\t\t\t\t6 static text Size");
}

// A browser's cells carry their words themselves, without static texts below: a row shows them.
TEST(TreeRenderer, RowsShowTheWordsOfCellsWithoutChildren) {
    // The three cells hold their words in three places: the title, the value and a static text
    // below.
    ScopedSimDesktop desktop(oneWindowDesktop(R"({"role": "AXTable", "attributes": {"AXRows": [{"element": "r"}]},
        "children": [{"id": "r", "role": "AXRow", "children": [
          {"role": "AXCell", "title": "Apple"},
          {"role": "AXCell", "value": "3"},
          {"role": "AXCell", "children": [{"role": "AXStaticText", "value": "Red"}]}]}]})"));
    // The first cell's words join the row line and the others follow as bare lines, so there are
    // only two numbered elements.
    EXPECT_EQ(linesBelowWindow(desktop.snapshotOf(42)), "\t1 table\n\t\t2 row Apple\n3\nRed");
}

// A key with its value, without outer braces, to be spliced into a larger JSON object. The item
// titled Apple appears in none of the expected lines. Its position alone is not the reason, as the
// test of open menus shows its first item, File. The Open item is missing too, because the menu
// isn't reported as open.
const char* const menuBarApp = R"("menuBar": {"children": [
      {"role": "AXMenuBarItem", "title": "Apple", "children": [{"role": "AXMenu"}]},
      {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress", "AXCancel"], "children": [
        {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "Open"}]}]}]})";

// Silently means that no line tells of the cut: the expected output just ends earlier, and the
// numbers stay consecutive.
TEST(TreeRenderer, BudgetsCutTheTreeSilently) {
    struct Case {
        // The first number is the node budget, the second the depth. The window counts as a node,
        // so a budget of 3 is spent on the window, A and B and leaves nothing for the menu bar.
        // The depth is counted from each root: 1 keeps the window and the menu bar alone, and 2
        // adds A and File but not B.
        AccessibilityTreeLimits limits;
        std::vector<std::string> lines;
    } cases[] = {
        {{1200, 64}, {"0 standard window W", "\t1 button A", "\t\t2 button B", "3 menu bar", "\t4 File"}},
        {{3, 64}, {"0 standard window W", "\t1 button A", "\t\t2 button B"}},  // no menu bar
        {{1, 64}, {"0 standard window W"}},
        {{1200, 1}, {"0 standard window W", "1 menu bar"}},
        {{1200, 2}, {"0 standard window W", "\t1 button A", "2 menu bar", "\t3 File"}},
    };
    for (const auto& c : cases) {
        // B lies inside A rather than beside it, so that a depth of 2 can separate them.
        ScopedSimDesktop desktop(oneWindowDesktop(
            R"({"role": "AXButton", "title": "A", "children": [{"role": "AXButton", "title": "B"}]})", menuBarApp));
        auto snapshot = desktop.snapshotOf(42, SnapshotTextLimit::defaults(), c.limits);
        EXPECT_EQ(snapshot.treeLines, c.lines) << c.limits.maxNodeCount << " " << c.limits.maxDepth;
        // Every line here belongs to a numbered element, so lines and records must agree in
        // number.
        EXPECT_EQ(snapshot.elements.size(), c.lines.size());
    }
}

TEST(TreeRenderer, AMenuBarItemShowsItsMenuOnlyWhileItIsOpen) {
    // An open menu reads as its menu bar item selected; a closed one shows the title alone.
    struct Case {
        // Text rather than a bool, because it is pasted into the JSON as a bare literal.
        const char* selected;
        std::vector<std::string> lines;
    } cases[] = {
        {"false", {"0 standard window W", "1 menu bar", "\t2 File", "\t3 Edit"}},
        {"true", {"0 standard window W", "1 menu bar", "\t2 (selected) File", "\t\t3 menu", "\t\t\t4 menu item Open",
                  "\t\t\t5 menu item Quit", "\t6 Edit"}},
    };
    for (const auto& c : cases) {
        // Edit has a menu as well but no AXSelected, so Undo must stay hidden in both cases. When
        // File is open, its menu and two items take 3 to 5 and Edit moves from 3 to 6.
        ScopedSimDesktop desktop(oneWindowDesktop("", std::string(R"("menuBar": {"children": [
          {"role": "AXMenuBarItem", "title": "File", "attributes": {"AXSelected": )") + c.selected + R"(}, "children": [
            {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "Open", "actions": ["AXPress"]},
                                            {"role": "AXMenuItem", "title": "Quit", "actions": ["AXPress"]}]}]},
          {"role": "AXMenuBarItem", "title": "Edit", "children": [{"role": "AXMenu", "children": [
            {"role": "AXMenuItem", "title": "Undo"}]}]}]})"));
        EXPECT_EQ(desktop.snapshotOf(42).treeLines, c.lines) << c.selected;
    }
}

TEST(TreeRenderer, ALongChainOfWrapperGroupsEndsWithoutExhaustingTheStack) {
    // Nameless groups give their place to their child without adding depth. 3000 of them, each
    // reporting the next as its child (they live in a second window that is not walked), nest
    // deeper than any real app; the walk stops descending after 512 ancestors.
    std::string groups;
    // g0 refers to g1 and so on up to g2999, which refers to deep. The groups are siblings in the
    // JSON and linked by id, so the text itself stays shallow. Each one ends with a comma, which
    // the button after the loop relies on.
    for (int i = 0; i < 3000; ++i) {
        groups += R"({"id": "g)" + std::to_string(i) + R"(", "role": "AXGroup", "attributes": {"AXChildren": [{"element": ")" +
                  (i < 2999 ? "g" + std::to_string(i + 1) : "deep") + R"("}]}},)";
    }
    groups += R"({"id": "deep", "role": "AXButton", "title": "Deep"})";
    // The focused window reaches the chain only through its reference to g0. The second window
    // exists to hold the elements.
    ScopedSimDesktop desktop(R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
      "apps": [{"pid": 42, "name": "App", "focusedWindow": "win", "windows": [
        {"id": "win", "number": 1, "title": "W", "frame": [0, 0, 800, 600],
         "attributes": {"AXChildren": [{"element": "g0"}]}},
        {"number": 2, "title": "Store", "frame": [0, 0, 10, 10], "onScreen": false, "children": [)" + groups + "]}]}]}");
    // A depth limit of 100000 is far above the 3000 groups, so it can't be what ends the walk.
    auto snapshot = desktop.snapshotOf(42, SnapshotTextLimit::defaults(), {1200, 100000});
    // The button lies far beyond 512 ancestors and the groups have no line of their own, which
    // leaves the window line alone.
    EXPECT_EQ(snapshot.treeLines, std::vector<std::string>{"0 standard window W"});
}

TEST(TreeRenderer, ChildTraversalFollowsRowsForRowContainers) {
    // A table or list with either flag set leaves out AXChildren and starts with AXRows. The
    // parentheses around the expected vector are needed, since the preprocessor would otherwise
    // split the macro's arguments at the commas within the braces.
    EXPECT_EQ(childTraversalAttributes(std::string("AXTable"), true, false),
              (std::vector<std::string>{"AXRows", "AXContents", "AXVisibleChildren"}));
    EXPECT_EQ(childTraversalAttributes(std::string("AXList"), false, true),
              (std::vector<std::string>{"AXRows", "AXContents", "AXVisibleChildren"}));
    // Both flags together don't make a row container of another role: AXChildren stays, and stays
    // first.
    EXPECT_EQ(childTraversalAttributes(std::string("AXGroup"), true, true),
              (std::vector<std::string>{"AXChildren", "AXRows", "AXContents", "AXVisibleChildren"}));
    // An element without a role is treated like an ordinary one.
    EXPECT_EQ(childTraversalAttributes(std::nullopt, true, false).front(), "AXChildren");
}

TEST(TreeRenderer, MergingStopsAtPickersCountersRangesAndLongTexts) {
    using Texts = std::vector<std::string>;
    EXPECT_TRUE(shouldMergeTextOnlySiblings({"Tea", "3.50"}));
    // These are the words for date and time. The next check adds one character to the second and
    // merges again, so the whole text has to match, not just its beginning.
    EXPECT_FALSE(shouldMergeTextOnlySiblings({"日期", "时间"}));
    EXPECT_TRUE(shouldMergeTextOnlySiblings({"日期", "时间表"}));
    EXPECT_FALSE(shouldMergeTextOnlySiblings({"a", "12/3"}));
    // The range is recognised without blanks around the dash and with an hour of one digit.
    EXPECT_FALSE(shouldMergeTextOnlySiblings({"a", "09:30-9:45"}));
    // A three-digit hour is no time, even though 09:30 - 9:45 can be found inside the text.
    EXPECT_TRUE(shouldMergeTextOnlySiblings({"a", "109:30 - 9:45"}));
    // Eight texts are the most that merge, and equal texts count separately.
    EXPECT_TRUE(shouldMergeTextOnlySiblings(Texts(8, "x")));
    EXPECT_FALSE(shouldMergeTextOnlySiblings(Texts(9, "x")));
    EXPECT_TRUE(shouldMergeTextOnlySiblings({std::string(220, 'x')}));
    // The length limit applies to all texts together: 110 + 111 is 221, one more than the 220
    // allowed above, though each text alone is short enough.
    EXPECT_FALSE(shouldMergeTextOnlySiblings({std::string(110, 'x'), std::string(111, 'y')}));
}

}  // namespace
}  // namespace tactory
