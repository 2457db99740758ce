/*
 * Feeds hand-made element facts to the line renderer and compares the text it returns, character
 * by character. One table covers how the index, role text, title, traits and labelled segments are
 * joined, when a segment is dropped as a repeat, and where a comma goes. Two smaller tests cover
 * the shorter body form, the line for synthetic text, and the escaping that lets a label be
 * compared with a link's text. The renderer gets everything through the facts, so no desktop or
 * accessibility tree is set up.
 */
#include "ElementLine.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

// Base facts for one element. The fixed index 3 is why the expected lines in the table start with
// 3; fields not set here keep the defaults of ElementLineFacts, so a case changes only what it is
// about.
ElementLineFacts facts(const char* role, const char* roleText) {
    ElementLineFacts f;
    f.index = 3;
    f.role = role;
    f.roleText = roleText;
    return f;
}

// Expected lines are compared whole, so a change to a separator, a label or the order of segments
// shows up here even when the wording of a segment stays the same.
TEST(ElementLine, ElementLinesWriteEachSegmentOnceWithItsLabel) {
    struct Case {
        const char* name;
        ElementLineFacts facts;
        const char* line;
    };
    // Takes the facts by value and returns the changed copy, so cases cannot affect one another.
    // The generic second parameter accepts a different lambda for each case.
    auto with = [](ElementLineFacts f, auto change) {
        change(f);
        return f;
    };
    // The comma depends on both neighbours. A value follows a title without one but follows a
    // description or an ID with one, while a placeholder or secondary actions take one after a
    // title. In the row cases the pair is total, then visible: {500, 12} gives 0-11 of 500,
    // because the last index shown is 12 - 1, and {12, 12} gives no summary.
    const Case cases[] = {
        {"static text without title shows its value bare",
         with(facts("AXStaticText", "text"), [](auto& f) { f.value = "Hello"; }), "3 text Hello"},
        {"equal label and help: only the description, then a comma before the value",
         with(facts("AXTextField", "text field"), [](auto& f) { f.label = "Name"; f.help = "Name"; f.value = "Ann"; }),
         "3 text field Description: Name, Value: Ann"},
        {"help that differs is shown",
         with(facts("AXButton", "button"), [](auto& f) { f.title = "OK"; f.help = "Confirms"; }),
         "3 button OK Help: Confirms"},
        {"a label equal to the title is not repeated",
         with(facts("AXButton", "button"), [](auto& f) { f.title = "OK"; f.label = "OK"; f.help = "OK"; }),
         "3 button OK"},
        {"value after a title alone has no comma",
         with(facts("AXCheckBox", "check box"), [](auto& f) { f.title = "Wrap"; f.value = "on"; }),
         "3 check box Wrap Value: on"},
        {"text entry areas, scroll bars and value indicators show the value bare",
         with(facts("AXTextArea", "text entry area"), [](auto& f) { f.value = "a\\nb"; f.traits = {"settable", "string"}; }),
         "3 text entry area (settable, string) a\\nb"},
        {"a search field whose title is its value shows it once",
         with(facts("AXTextField", "search text field"), [](auto& f) { f.title = "cats"; f.value = "cats"; }),
         "3 search text field cats"},
        {"placeholder equal to the value is left out",
         with(facts("AXTextField", "text field"), [](auto& f) { f.value = "Find"; f.placeholder = "Find"; }),
         "3 text field Value: Find"},
        {"placeholder on an element with nothing else",
         with(facts("AXTextField", "text field"), [](auto& f) { f.placeholder = "Search"; }),
         "3 text field Placeholder: Search"},
        {"placeholder after a title takes a comma",
         with(facts("AXTextField", "text field"), [](auto& f) { f.title = "To"; f.placeholder = "Address"; }),
         "3 text field To, Placeholder: Address"},
        {"only a secondary action: no comma",
         with(facts("AXImage", "image"), [](auto& f) { f.secondaryActions = {"Raise"}; }),
         "3 image Secondary Actions: Raise"},
        {"traits alone do not bring the comma",
         with(facts("AXImage", "image"), [](auto& f) { f.traits = {"selected"}; f.secondaryActions = {"Raise", "Zoom"}; }),
         "3 image (selected) Secondary Actions: Raise, Zoom"},
        {"a title brings the comma",
         with(facts("AXWindow", "standard window"), [](auto& f) { f.title = "Untitled"; f.secondaryActions = {"Raise"}; }),
         "3 standard window Untitled, Secondary Actions: Raise"},
        {"a compact target reads as a button with its frame",
         with(facts("AXGroup", "container"), [](auto& f) {
             // The role text passed in is "container", yet the line must say "button": the compact
             // flag overrides it.
             f.compact = true;
             f.summary = "Tea 3.50";
             // Puts the summary on the element's own line. Without this flag, as in the next case,
             // the summary text is absent from the line and only its effect on the comma remains.
             f.summaryOnLine = true;
             // The fractions show that coordinates are cut toward zero: 10.9 becomes 10, where
             // rounding would give 11, and -4.2 becomes -4, where rounding down would give -5.
             f.localFrame = Rect{{10.9, -4.2}, {200, 40}};
         }),
         "3 button Tea 3.50 Frame: x=10, y=-4, w=200, h=40"},
        {"a summary shown as child lines still brings the comma",
         with(facts("AXGroup", "container"), [](auto& f) { f.summary = "a b"; f.secondaryActions = {"Raise"}; }),
         "3 container, Secondary Actions: Raise"},
        {"a summarised element reads as a container",
         with(facts("AXUnknown", "unknown"), [](auto& f) { f.summary = "a b"; f.summaryOnLine = true; }),
         "3 container a b"},
        {"a list showing part of its rows says which, counting from 0",
         with(facts("AXList", "list"), [](auto& f) { f.rows = {500, 12}; }), "3 list (showing 0-11 of 500 items)"},
        {"a list whose rows are all visible has no row summary",
         with(facts("AXList", "list"), [](auto& f) { f.rows = {12, 12}; }), "3 list"},
        {"only lists and outlines summarise their rows",
         with(facts("AXTable", "table"), [](auto& f) { f.rows = {500, 12}; }), "3 table"},
        {"a web area shows its URL unless it is the title",
         with(facts("AXWebArea", "HTML content"), [](auto& f) { f.title = "Docs"; f.url = "https://x.test/"; }),
         "3 HTML content Docs, URL: https://x.test/"},
        {"a URL equal to the title is not repeated",
         with(facts("AXWebArea", "HTML content"), [](auto& f) { f.title = "https://x.test/"; f.url = "https://x.test/"; }),
         "3 HTML content https://x.test/"},
        {"an unnamed radio group lets the description carry the name",
         with(facts("AXRadioGroup", "radio group"), [](auto& f) { f.label = "Size"; }), "3 Description: Size"},
        {"menu bar items show only their title",
         with(facts("AXMenuBarItem", ""), [](auto& f) { f.title = "File"; f.secondaryActions = {"Cancel"}; }),
         "3 File, Secondary Actions: Cancel"},
        {"a link whose text is its description shows no description",
         with(facts("AXLink", "link"), [](auto& f) {
             // The label equals the text between the brackets of the link title, not the whole
             // title, so a plain comparison of label and title would still print a description.
             f.label = "Docs";
             f.linkTitle = "[Docs](https://example.com/docs)";
             // The title carries the same Markdown as linkTitle, and it must appear in the line
             // once.
             f.title = f.linkTitle;
         }),
         "3 link [Docs](https://example.com/docs)"},
        {"identifiers are shown with their label",
         with(facts("AXButton", "button"), [](auto& f) { f.identifier = "save"; f.value = "1"; }),
         "3 button ID: save, Value: 1"},
        {"a list titled by its identifier does not repeat it",
         with(facts("AXList", "list"), [](auto& f) { f.identifier = "files"; f.title = "files"; }), "3 list files"},
        {"indentation is one tab per level",
         with(facts("AXButton", "button"), [](auto& f) { f.depth = 2; f.title = "B"; }), "\t\t3 button B"},
    };
    for (const auto& c : cases) {
        auto rendered = renderElementLine(c.facts);
        // EXPECT_EQ lets the loop go on after a mismatch, and the case name tells which row of the
        // table failed.
        EXPECT_EQ(rendered.line, c.line) << c.name;
    }
}

// The body is the line without its leading tabs and without the secondary actions, including the
// comma that introduces them. The index and role text stay in it.
TEST(ElementLine, BodyLeavesOutIndentationAndSecondaryActions) {
    auto f = facts("AXButton", "button");
    f.depth = 1;
    f.title = "Bold";
    f.secondaryActions = {"Raise"};
    auto rendered = renderElementLine(f);
    EXPECT_EQ(rendered.line, "\t3 button Bold, Secondary Actions: Raise");
    EXPECT_EQ(rendered.body, "3 button Bold");
    // Depth comes first and index second: 2 gives the two tabs, 9 the number. The text follows the
    // word "text" bare, without a label.
    EXPECT_EQ(renderSyntheticTextLine(2, 9, "Tea 3.50"), "\t\t9 text Tea 3.50");
}

TEST(ElementLine, LinkTextEscapesBracketsAndBackslashesOnly) {
    // Only three characters get a backslash. The raw strings hold single backslashes, so \c
    // turning into \\c is one backslash becoming two.
    EXPECT_EQ(escapedLinkText(R"(a [b] \c)"), R"(a \[b\] \\c)");
    auto limit = SnapshotTextLimit::defaults();
    // The label has to be escaped before it is compared: [x] becomes \[x\], which is exactly the
    // link's text, so no description is written. Comparing the raw label would print it a second
    // time.
    EXPECT_EQ(formattedLabelSegment(std::string("[x]"), std::nullopt, std::string(R"([\[x\]](u))"), limit), "");
    // Here the link's text is Other, so the description adds something and is kept. The segment
    // brings its own leading space, which lets it be appended directly to what comes before.
    EXPECT_EQ(formattedLabelSegment(std::string("Docs"), std::nullopt, std::string("[Other](u)"), limit),
              " Description: Docs");
}

}  // namespace
}  // namespace tactory
