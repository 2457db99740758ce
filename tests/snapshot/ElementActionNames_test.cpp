/*
 * Checks how the raw action names of an element become the words shown to a user and the keys by
 * which a requested action is matched. Names are filtered by role, turned into words, and kept in
 * their platform form when two of them would read the same. Multi-line action descriptions are
 * reduced to the name they carry. The checks call plain functions on tables of input and need no
 * desktop.
 */
#include "ElementActionNames.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

using Names = std::vector<std::string>;

// A scroll area that can page up and down loses its left and right actions, while a group keeps
// all four and an area with only the sideways pair keeps that. When two actions lead to the same
// key, each one keeps its platform name, so a request cannot hit the wrong one.
TEST(ElementActionNames, SecondaryActionsDropClickAndAssistiveActionsAndUseWords) {
    struct Case {
        Names actions;
        const char* role;
        Names expected;
    } cases[] = {
        {{"AXPress", "AXShowMenu", "AXRaise"}, "AXWindow", {"Raise"}},
        {{"AXPress", "AXCancel", "AXPick"}, "AXMenuItem", {}},
        {{"AXCancel", "AXPick"}, "AXButton", {"Cancel", "Pick"}},
        {{"AXScrollUpByPage", "AXScrollDownByPage", "AXScrollLeftByPage", "AXScrollRightByPage"}, "AXScrollArea",
         {"Scroll Up", "Scroll Down"}},
        {{"AXScrollUpByPage", "AXScrollDownByPage", "AXScrollLeftByPage", "AXScrollRightByPage"}, "AXGroup",
         {"Scroll Up", "Scroll Down", "Scroll Left", "Scroll Right"}},
        {{"AXScrollLeftByPage", "AXScrollRightByPage"}, "AXScrollArea", {"Scroll Left", "Scroll Right"}},
        {{"AXZoomWindow"}, "AXWindow", {"zoom the window"}},
        {{"Raise", "AXRaise"}, "AXWindow", {"Raise", "AXRaise"}},          // a display name must not pose as a real action
        {{"Archive-item", "Archive item"}, "AXRow", {"Archive-item", "Archive item"}},  // same key: platform names
        {{"Name:Archive\nTarget:0x6000\nSelector:archive:"}, "AXRow", {"Archive"}},
        {{"name : Move to Trash\ntarget: x\nselector: trash:"}, "AXRow", {"Move to Trash"}},
        {{"AXRaise", "AXRaise"}, "AXWindow", {"AXRaise", "AXRaise"}},      // duplicates stay and clash
        {{"AXPress", "AXConfirm", "AXScrollToVisible", "AXShowDefaultUI", "AXShowAlternateUI"}, "AXButton", {}},
    };
    for (const auto& c : cases) {
        // The failure message reads the first action, so each row needs at least one.
        EXPECT_EQ(meaningfulActions(c.actions, c.role), c.expected) << c.actions.front() << " " << c.role;
    }
}

// The whole name must match: "axopen" counts, but "AXPressed" does not count as a press.
TEST(ElementActionNames, PrimaryClickActionIgnoresCase) {
    EXPECT_TRUE(hasPrimaryClickAction({"AXShowMenu", "AXPress"}));
    EXPECT_TRUE(hasPrimaryClickAction({"axopen"}));
    EXPECT_TRUE(hasPrimaryClickAction({"AXCONFIRM"}));
    EXPECT_FALSE(hasPrimaryClickAction({"AXRaise", "AXPressed"}));
    EXPECT_FALSE(hasPrimaryClickAction({}));
}

TEST(ElementActionNames, DescribedActionNamesNeedALabelFollowedByAColon) {
    struct Case {
        const char* action;
        std::optional<std::string> expected;
    } cases[] = {
        {"Name:Archive\nTarget:0x1\nSelector:archive:", "Archive"},
        {"NAME:  Reply All \nTARGET:0x1", "Reply All"},              // labels ignore case; value trimmed
        {"name: Open\nbutton clicked: yes", "Open"},                 // "button clicked" also ends the name
        {"name: Open the target view\nselector: open:", "Open the target view"},  // "target" without a colon does not end it
        {"rename: x", std::nullopt},                                 // the label must start a word
        {"nickname stuff name: Kept", "Kept"},                       // a later match that counts
        {"name without colon", std::nullopt},
        {"name:   \ntarget: x", std::nullopt},                       // empty name
        {"AXPress", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(accessibilityActionDescriptionName(c.action), c.expected) << c.action;
    // Labels may have blanks around the colon. In "name :  x" the colon is at 5 and the value
    // starts at 8.
    EXPECT_EQ(actionDescriptionValueStart("name", "name :  x"), 8u);
    // The last argument is where the search begins. A start of 60, past the end of the text, finds
    // nothing and is no error.
    EXPECT_EQ(actionDescriptionLabelStart("target", "name: a target: b", 6), 8u);
    EXPECT_EQ(actionDescriptionLabelStart("target", "name: a", 60), std::nullopt);
}

// Underscores, hyphens, line breaks and runs of blanks each become one blank, and the ends are
// trimmed. A description gives two keys, its full text and its name alone, so either can be asked
// for. A text of separators only gives no key, so it can match nothing.
TEST(ElementActionNames, CandidateKeysNormaliseSeparatorsAndCase) {
    EXPECT_EQ(normalizedSecondaryActionCandidates("  Move_to-Trash  now "), (std::set<std::string>{"move to trash now"}));
    EXPECT_EQ(normalizedSecondaryActionCandidates("Name: Pin\nTarget: x"),
              (std::set<std::string>{"name: pin target: x", "pin"}));
    EXPECT_TRUE(normalizedSecondaryActionCandidates(" _ - ").empty());
}

}  // namespace
}  // namespace tactory
