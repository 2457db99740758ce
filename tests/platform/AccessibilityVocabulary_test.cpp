/*
 * Checks the tables of accessibility names and the predicates that sort roles into groups. The
 * tables are walked as spans, and ax::indexOf must lead each entry back to its own position.
 * Literal strings then pin down a few constants, which the walk cannot do because it compares the
 * tables with themselves.
 */
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "AccessibilityVocabulary.h"

namespace tactory {
namespace {

// Pairs a table with a label for failure messages. The span does not own its names, so the table
// must outlive it.
struct Kind {
    const char* name;
    std::span<const std::string_view> names;
};

// A table is covered by the round trip when it has a row here, so a new kind needs one too.
const Kind kinds[] = {
    {"role", ax::role::all},
    {"subrole", ax::subrole::all},
    {"attribute", ax::attribute::all},
    {"action", ax::action::all},
    {"notification", ax::notification::all},
};

// Every name of every kind is found again at its own place, once, and is a plain "AX" name.
TEST(AccessibilityVocabulary, EveryNameRoundTripsThroughItsTable) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_FALSE(kind.names.empty());
        std::set<std::string_view> seen;
        for (size_t i = 0; i < kind.names.size(); ++i) {
            std::string_view name = kind.names[i];
            SCOPED_TRACE(std::string(name));
            EXPECT_EQ(ax::indexOf(kind.names, name), i);
            EXPECT_TRUE(seen.insert(name).second) << "listed twice";
            // This has to be an ASSERT: name[2] is read below and would be out of range for a
            // shorter name.
            ASSERT_GT(name.size(), 2u);
            EXPECT_EQ(name.substr(0, 2), "AX");
            EXPECT_TRUE(name[2] >= 'A' && name[2] <= 'Z');
            // The cast is needed because isalpha is undefined for negative char values.
            for (char c : name) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << c;
        }
        EXPECT_EQ(ax::indexOf(kind.names, "AXNoSuchName"), std::nullopt);
        EXPECT_EQ(ax::indexOf(kind.names, ""), std::nullopt);
    }
}

// A misspelt name would still be found at its own index, so the exact text is checked here.
TEST(AccessibilityVocabulary, ConstantsAreTheTableEntries) {
    EXPECT_EQ(ax::role::button, "AXButton");
    EXPECT_EQ(ax::subrole::standardWindow, "AXStandardWindow");
    EXPECT_EQ(ax::attribute::url, "AXURL");
    EXPECT_EQ(ax::attribute::topLevelUIElement, "AXTopLevelUIElement");
    EXPECT_EQ(ax::action::showMenu, "AXShowMenu");
    EXPECT_EQ(ax::notification::valueChanged, "AXValueChanged");
    // The same text may name a role and an attribute; each kind has its own constant.
    EXPECT_EQ(ax::role::window, ax::attribute::window);
    EXPECT_EQ(ax::role::menuBar, ax::attribute::menuBar);
}

TEST(AccessibilityVocabulary, RoleGroups) {
    struct Case {
        std::string_view role;
        bool generic, rowContainer, textEntry;
    };
    // In these rows no role belongs to more than one group. "axgroup" shows that matching is
    // case-sensitive, and the empty role falls into no group.
    const Case cases[] = {
        {ax::role::group, true, false, false},
        {ax::role::unknown, true, false, false},
        {ax::role::outline, false, true, false},
        {ax::role::list, false, true, false},
        {ax::role::table, false, true, false},
        {ax::role::browser, false, true, false},
        {ax::role::textField, false, false, true},
        {ax::role::textArea, false, false, true},
        {ax::role::textView, false, false, true},
        {ax::role::comboBox, false, false, true},
        // Search fields are text fields with a subrole, not a role of their own.
        {ax::subrole::searchField, false, false, false},
        {ax::role::row, false, false, false},
        {ax::role::staticText, false, false, false},
        {ax::role::popUpButton, false, false, false},
        {"axgroup", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role));
        EXPECT_EQ(ax::isGenericContainerRole(c.role), c.generic);
        EXPECT_EQ(ax::isRowContainerRole(c.role), c.rowContainer);
        EXPECT_EQ(ax::isTextEntryRole(c.role), c.textEntry);
    }
}

}  // namespace
}  // namespace tactory
