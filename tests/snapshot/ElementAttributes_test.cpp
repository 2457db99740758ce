/*
 * Checks how attributes read from accessibility elements are turned into the texts, traits, frames
 * and row lists of a snapshot. Most tests build one simulated window from the same element table
 * and put an ElementReader on it, so an element's attributes there decide what several tests
 * expect. The last test builds its own lists and rows. Readings of a wrong or missing type must
 * come back empty instead of being converted.
 */
#include "ElementAttributes.h"

#include <gtest/gtest.h>

#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::oneWindowDesktop;
using testing::ScopedSimDesktop;

// Elements are addressed by "42/" and their id from the JSON. An id that is not in the desktop
// still gives an element, which the tests use for a missing one.
AXElement element(const std::string& id) { return AXElement("42/" + id); }

// Some entries are wrong on purpose: badPosition has a text where a point belongs, positionOnly
// has no size, notElement has a text where an element belongs, and link has a URL as its title.
const char* const attributeElements = R"(
  {"id": "blank", "role": "AXStaticText", "title": " \n\t ", "value": "  kept as read  "},
  {"id": "check", "role": "AXCheckBox", "value": 1, "settable": ["AXValue"]},
  {"id": "fixedCheck", "role": "AXCheckBox", "value": 0},
  {"id": "slider", "role": "AXSlider", "value": 0.5, "settable": ["AXValue"]},
  {"id": "wholeSlider", "role": "AXSlider", "value": {"double": 42.0}, "settable": ["AXValue"]},
  {"id": "numberField", "role": "AXTextField", "value": 1},
  {"id": "tab", "role": "AXRadioButton", "roleDescription": "Tab", "value": true},
  {"id": "tabLike", "role": "AXButton", "roleDescription": "tab", "value": 0},
  {"id": "twoField", "role": "AXCheckBox", "value": 2},
  {"id": "text", "role": "AXTextArea", "value": "line one\nline two  ", "settable": ["AXValue"]},
  {"id": "web", "role": "AXWebArea"},
  {"id": "namedWeb", "role": "AXWebArea", "roleDescription": "HTML Content"},
  {"id": "split", "role": "AXSplitGroup"},
  {"id": "plain", "role": "Custom"},
  {"id": "described", "role": "AXPopUpButton", "roleDescription": "Pop Up Button"},
  {"id": "window", "role": "AXWindow", "subrole": "AXStandardWindow"},
  {"id": "states", "role": "AXRow", "selected": true, "enabled": false, "attributes": {"AXExpanded": 1}},
  {"id": "enabled", "role": "AXButton", "enabled": true},
  {"id": "positionOnly", "role": "AXButton", "attributes": {"AXPosition": {"point": [5, 6]}}},
  {"id": "badPosition", "role": "AXButton", "attributes": {"AXPosition": "5, 6", "AXSize": {"size": [1, 1]}}},
  {"id": "framed", "role": "AXButton", "frame": [130.7, 90.2, 20.9, 10]},
  {"id": "link", "role": "AXLink", "url": "  https://x.test/a\n", "attributes": {"AXTitle": {"url": "https://x.test/u"}}},
  {"id": "notElement", "role": "AXButton", "attributes": {"AXTopLevelUIElement": "not an element"}}
)";

TEST(ElementAttributes, ValuesShowAsTextsNumbersOrSwitchStates) {
    ScopedSimDesktop desktop(oneWindowDesktop(attributeElements));
    ElementReader read(desktop.platform().accessibility());
    // On and off are shown only for switches with 0 or 1: a check box holding 2 shows "2", and a
    // text field holding 1 shows "1". A button described as "tab" counts as a switch. The type
    // trait, such as "float", appears only with "settable".
    struct Case {
        const char* id;
        std::optional<std::string> value;
        std::vector<std::string> traits;
    } cases[] = {
        {"check", "on", {"settable", "boolean"}},
        {"fixedCheck", "off", {}},
        {"slider", "0.5", {"settable", "float"}},
        {"wholeSlider", "42", {"settable", "float"}},  // whole numbers are still floats
        {"numberField", "1", {}},
        {"tab", "on", {}},
        {"tabLike", "off", {}},
        {"twoField", "2", {}},
        {"text", "line one\\nline two", {"settable", "string"}},
        {"blank", "kept as read", {}},
        {"states", std::nullopt, {"selected", "expanded", "disabled"}},
        {"enabled", std::nullopt, {}},
    };
    auto limit = SnapshotTextLimit::defaults();
    for (const auto& c : cases) {
        EXPECT_EQ(read.sanitizedValue(element(c.id), limit), c.value) << c.id;
        EXPECT_EQ(read.summarizeTraits(element(c.id)), c.traits) << c.id;
    }
    // stringValue drops a text of blanks only but returns other texts untouched; the trimming seen
    // in the table is done by sanitizedValue.
    EXPECT_EQ(read.stringValue(element("blank"), "AXTitle"), std::nullopt);
    EXPECT_EQ(read.stringValue(element("blank"), "AXValue"), "  kept as read  ");
    EXPECT_EQ(read.stringValue(element("missing"), "AXValue"), std::nullopt);
}

TEST(ElementAttributes, RoleTextsPreferTheReportedDescription) {
    ScopedSimDesktop desktop(oneWindowDesktop(attributeElements));
    ElementReader read(desktop.platform().accessibility());
    // The reported description wins, then the subrole, then the role: the window shows "standard
    // window" and not "window". Names are split at capitals and put in lower case, but a web area
    // keeps its description as reported and has a fixed text when there is none.
    struct Case {
        const char* id;
        const char* text;
    } cases[] = {
        {"web", "HTML 内容"},
        {"namedWeb", "HTML Content"},  // web areas keep their capitals
        {"described", "pop up button"},
        {"split", "split group"},
        {"plain", "custom"},
        {"states", "row"},
        {"window", "standard window"},
        {"link", "link"},
    };
    for (const auto& c : cases) {
        auto role = read.stringValue(element(c.id), "AXRole").value_or("");
        EXPECT_EQ(read.roleDescription(element(c.id), role, read.stringValue(element(c.id), "AXSubrole")), c.text)
            << c.id;
    }
    EXPECT_EQ(read.roleDescription(AXElement(), "", std::nullopt), "");
    EXPECT_EQ(splitCamelCase("SplitGroup"), "Split Group");
    // Every capital starts a new word, so an abbreviation comes apart into letters.
    EXPECT_EQ(splitCamelCase("URLField"), "U R L Field");
    EXPECT_EQ(splitCamelCase("lower"), "lower");
}

TEST(ElementAttributes, FramesNeedAPointAndASize) {
    ScopedSimDesktop desktop(oneWindowDesktop(attributeElements));
    ElementReader read(desktop.platform().accessibility());
    Rect window{{100, 100}, {800, 600}};
    EXPECT_EQ(read.resolveLocalFrame(element("positionOnly"), window), std::nullopt);
    EXPECT_EQ(read.resolveLocalFrame(element("badPosition"), window), std::nullopt);
    // Without a window the frame stays in screen coordinates, with its fractions.
    EXPECT_EQ(read.resolveLocalFrame(element("framed"), std::nullopt), (Rect{{130.7, 90.2}, {20.9, 10}}));
    auto local = read.resolveLocalFrame(element("framed"), window);
    ASSERT_TRUE(local);
    // The window's origin is subtracted and the fraction is then dropped towards zero: 130.7 - 100
    // gives 30, and 90.2 - 100 = -9.8 gives -9, not -10.
    EXPECT_EQ(renderedLocalFrame(*local), "x=30, y=-9, w=20, h=10");
    // Converting a double outside the integer range is undefined in C++, so huge values must stop
    // at the 64-bit limits and a NaN must become 0.
    EXPECT_EQ(renderedLocalFrame(Rect{{1e300, -1e300}, {std::numeric_limits<double>::quiet_NaN(), 2.9}}),
              "x=9223372036854775807, y=-9223372036854775808, w=0, h=2");
}

TEST(ElementAttributes, URLsAndElementsMustHaveTheirType) {
    ScopedSimDesktop desktop(oneWindowDesktop(attributeElements));
    ElementReader read(desktop.platform().accessibility());
    auto limit = SnapshotTextLimit::defaults();
    // The leading blanks are trimmed, but the final line break stays, written as a backslash and
    // an n.
    EXPECT_EQ(read.urlValue(element("link"), "AXURL", limit), "https://x.test/a\\n");  // cleaned like any text
    EXPECT_EQ(read.urlValue(element("link"), "AXTitle", limit), "https://x.test/u");
    // A plain text is accepted as a URL value too, while the number in the next check is not.
    EXPECT_EQ(read.urlValue(element("link"), "AXRole", limit), "AXLink");
    EXPECT_EQ(read.urlValue(element("check"), "AXValue", limit), std::nullopt);
    EXPECT_EQ(read.elementValue(element("notElement"), "AXTopLevelUIElement"), std::nullopt);
    // This element's JSON names no top-level element; the answer is the window that holds it.
    EXPECT_EQ(read.elementValue(element("framed"), "AXTopLevelUIElement"), element("win"));
    EXPECT_EQ(read.copyArray(element("framed"), "AXTitle"), std::nullopt);
    // A number reads as true when it is not zero, even 0.5; a text has no truth value.
    EXPECT_EQ(read.boolValue(element("slider"), "AXValue"), true);
    EXPECT_EQ(read.boolValue(element("text"), "AXValue"), std::nullopt);
}

TEST(ElementAttributes, VisibleRowsAreThoseInsideTheParentAtMostTwenty) {
    std::string rows;
    // Row i covers 10 points from y = 100 + 10 * i, so r0 starts at 100 and r29 ends at 400.
    for (int i = 0; i < 30; ++i) {
        rows += (i ? "," : "") + std::string(R"({"id": "r)") + std::to_string(i) + R"(", "role": "AXRow", "frame": [100, )" +
                std::to_string(100 + 10 * i) + ", 100, 10]}";
    }
    ScopedSimDesktop desktop(oneWindowDesktop(
        R"({"id": "short", "role": "AXList", "frame": [100, 150, 100, 50]},
           {"id": "tall", "role": "AXList", "frame": [100, 100, 100, 1000]},
           {"id": "far", "role": "AXList", "frame": [5000, 5000, 10, 10]},
           {"id": "unframed", "role": "AXList"}, )" + rows));
    ElementReader read(desktop.platform().accessibility());
    std::vector<AXElement> all;
    for (int i = 0; i < 30; ++i) all.push_back(element("r" + std::to_string(i)));
    auto ids = [](const std::vector<AXElement>& elements) {
        std::vector<std::string> out;
        // Cuts off the leading "42/" so that the bare ids can be compared.
        for (const auto& e : elements) out.push_back(e.identity().substr(3));
        return out;
    };
    // The short list covers y from 150 to 200. r4 ends at 150 and r10 starts at 200, so rows that
    // only touch an edge are left out.
    EXPECT_EQ(ids(read.visibleRows(all, element("short"))), (std::vector<std::string>{"r5", "r6", "r7", "r8", "r9"}));
    // All thirty rows lie inside the tall list, so only the limit of twenty cuts them.
    EXPECT_EQ(read.visibleRows(all, element("tall")).size(), 20u);
    // When no row lies inside the parent, or the parent has no frame, the first twenty rows are
    // returned instead of none.
    EXPECT_EQ(ids(read.visibleRows(all, element("far"))).front(), "r0");
    EXPECT_EQ(read.visibleRows(all, element("far")).size(), 20u);
    EXPECT_EQ(read.visibleRows(all, element("unframed")).size(), 20u);
    EXPECT_EQ(read.visibleRows({}, element("tall")).size(), 0u);
}

}  // namespace
}  // namespace tactory
