#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "AccessibilityVocabulary.h"
#include "AtspiActions.h"
#include "AtspiAttributes.h"
#include "AtspiRoleMapping.h"

namespace tactory {
namespace {

// Every AT-SPI role lands on a role (and subrole) of the vocabulary.
bool isVocabularyName(std::span<const std::string_view> names, std::string_view name) {
    return ax::indexOf(names, name).has_value();
}

TEST(AtspiRoleMapping, EveryRoleHasAUniqueNameThatMapsBack) {
    ASSERT_GT(atspiRoleLimit(), 120u);
    std::set<std::string> names;
    for (uint32_t role = 0; role < atspiRoleLimit(); ++role) {
        AtspiRoleInfo info = atspiRoleInfo(role);
        SCOPED_TRACE(std::string(info.atspiName));
        ASSERT_FALSE(info.atspiName.empty());
        EXPECT_TRUE(names.insert(std::string(info.atspiName)).second) << "name used twice";
        EXPECT_EQ(atspiRoleFromName(info.atspiName), role);
        EXPECT_TRUE(isVocabularyName(ax::role::all, info.role)) << info.role;
        EXPECT_TRUE(info.subrole.empty() || isVocabularyName(ax::subrole::all, info.subrole)) << info.subrole;
        EXPECT_FALSE(atspiLocalizedRoleName(role).empty());
    }
}

TEST(AtspiRoleMapping, ValuesOutsideTheEnumerationAreUnknown) {
    for (uint32_t role : {atspiRoleLimit(), atspiRoleLimit() + 1, 0xffffffffu}) {
        EXPECT_EQ(atspiRoleInfo(role).role, "AXUnknown");
    }
    EXPECT_EQ(atspiRoleFromName("no such role"), std::nullopt);
}

TEST(AtspiRoleMapping, RolesTheSnapshotTreatsSpecially) {
    struct Case {
        const char* atspiName;
        const char* role;
        const char* subrole;
    };
    const Case cases[] = {
        {"frame", "AXWindow", "AXStandardWindow"},
        {"dialog", "AXWindow", "AXDialog"},
        {"alert", "AXWindow", "AXDialog"},
        {"window", "AXWindow", ""},
        {"push button", "AXButton", ""},
        {"toggle button", "AXCheckBox", "AXToggle"},
        {"check box", "AXCheckBox", ""},
        {"page tab", "AXRadioButton", ""},
        {"label", "AXStaticText", ""},
        {"paragraph", "AXStaticText", ""},
        {"text", "AXTextField", ""},
        {"entry", "AXTextField", ""},
        {"password text", "AXTextField", "AXSecureTextField"},
        {"panel", "AXGroup", ""},
        {"filler", "AXGroup", ""},
        {"separator", "AXUnknown", ""},
        {"list", "AXList", ""},
        {"list box", "AXList", ""},
        {"list item", "AXRow", ""},
        {"table row", "AXRow", ""},
        {"tree item", "AXRow", "AXOutlineRow"},
        {"tree table", "AXOutline", ""},
        {"table", "AXTable", ""},
        {"menu bar", "AXMenuBar", ""},
        {"menu", "AXMenu", ""},
        {"check menu item", "AXMenuItem", ""},
        {"link", "AXLink", ""},
        {"document web", "AXWebArea", ""},
        {"scroll pane", "AXScrollArea", ""},
        {"combo box", "AXPopUpButton", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atspiName);
        auto role = atspiRoleFromName(c.atspiName);
        ASSERT_TRUE(role.has_value());
        EXPECT_EQ(atspiRoleInfo(*role).role, c.role);
        EXPECT_EQ(atspiRoleInfo(*role).subrole, c.subrole);
    }
}

TEST(AtspiRoleMapping, WidgetClassNamesAreToldFromTitles) {
    for (const char* name : {"GtkMenuButton", "AdwGizmo", "HistoryView", "GtkBuiltinIcon", "Gtk4Box"}) {
        EXPECT_TRUE(looksLikeWidgetClassName(name)) << name;
    }
    for (const char* name : {"Undo", "MR", "AC", "Calculator", "Save As", "sqrt", "x²", "GTKWindow", "Page 1", ""}) {
        EXPECT_FALSE(looksLikeWidgetClassName(name)) << name;
    }
}

TEST(AtspiActions, MapsPublishedActionsOntoTheVocabulary) {
    struct Case {
        std::vector<std::string> published;
        std::vector<std::pair<std::string, int>> expected;
    };
    const Case cases[] = {
        // GTK 3 buttons: the half clicks go.
        {{"click", "press", "release"}, {{"AXPress", 0}}},
        // Qt: press, focus and menu.
        {{"Press", "SetFocus", "ShowMenu"}, {{"AXPress", 0}, {"AXShowMenu", 2}}},
        // Without "click", "press" is the press action and "release" stays the app's own.
        {{"press", "release"}, {{"AXPress", 0}, {"release", 1}}},
        // The best-ranked press name wins wherever it stands; the others keep their names.
        {{"activate", "click"}, {{"activate", 0}, {"AXPress", 1}}},
        // Qt's menu bar items only show their menu; that is their press.
        {{"ShowMenu"}, {{"AXPress", 0}, {"AXShowMenu", 0}}},
        {{"Toggle", "Increase", "decrement"}, {{"AXPress", 0}, {"AXIncrement", 1}, {"AXDecrement", 2}}},
        // GTK 4: its own widgets' action groups go, the menu stays, the app's own groups stay;
        // repeated names keep their first action.
        {{"clipboard.copy", "menu.popup", "popup", "link.open"}, {{"AXShowMenu", 1}}},
        {{"win.undo", "window.close", "default.activate", "cal.solve"}, {{"win.undo", 0}, {"cal.solve", 3}}},
        {{"", "  ", "expand or contract"}, {{"expand or contract", 2}}},
        // Gecko: every object of a page clicks its clickable ancestor; a page tab switches to it.
        {{"clickAncestor"}, {}},
        {{"switch", "clickAncestor"}, {{"AXPress", 0}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto actions = axActionsForAtspiActions(c.published);
        std::vector<std::pair<std::string, int>> got;
        for (const auto& action : actions) got.emplace_back(action.name, action.index);
        EXPECT_EQ(got, c.expected);
    }
}

// An editable text's "activate" is Return typed into it: clicking the field must not press it.
TEST(AtspiMapping, AnEditableTextsActivateIsNoClick) {
    auto entry = axActionsForAtspiActions({"activate", "menu"}, AtspiActionOwner::editableText);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].name, "AXShowMenu");
    EXPECT_EQ(entry[0].index, 1);
    EXPECT_EQ(axActionsForAtspiActions({"activate"}).at(0).name, "AXPress");
}

TEST(AtspiMapping, EveryAttributeAndActionTheTablesProduceIsAVocabularyName) {
    auto attributes = atspiAnsweredAttributes();
    EXPECT_GE(attributes.size(), 30u);
    for (std::string_view name : attributes) {
        EXPECT_TRUE(isVocabularyName(ax::attribute::all, name)) << name;
    }
    // Every published name the action table maps becomes a vocabulary action; the rest keep the
    // app's own name.
    auto actions = axActionsForAtspiActions({"click", "ShowMenu", "increase", "decrement", "expand or contract"});
    ASSERT_EQ(actions.size(), 5u);
    for (size_t i = 0; i + 1 < actions.size(); ++i) {
        EXPECT_TRUE(isVocabularyName(ax::action::all, actions[i].name)) << actions[i].name;
    }
    EXPECT_EQ(actions.back().name, "expand or contract");
}

}  // namespace
}  // namespace tactory
