/*
 * Checks the predicates that decide, from a node's role, state bits and interface bits, where a
 * tree read goes and which values it reads. The table rows fill in bare AtspiNode objects, so no
 * bus connection is set up. Being shown depends on role, states and whether the toolkit reports
 * showing; being walked depends on the parent as well. Folding and the choice between Value and
 * Text look at the node alone.
 */
#include "AtspiNodeFacts.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace tactory {
namespace {

// States are one 64-bit mask indexed by the AT-SPI enumeration, which runs past 31, so the 1 must
// be widened before it is shifted.
constexpr uint64_t visible = uint64_t{1} << ATSPI_STATE_VISIBLE;
constexpr uint64_t showing = uint64_t{1} << ATSPI_STATE_SHOWING;

// What each toolkit reports for popovers and menus, closed and open, as seen on the desktop.
TEST(AtspiNodeFacts, ChildrenAreShownAsTheirToolkitReportsThem) {
    struct Case {
        const char* what;
        uint32_t role;
        uint64_t states;
        // Settles what visible without showing means. When false, visible is enough, as for the
        // GTK 4 menu. When true, the role decides: menu items and web documents with visible alone
        // count as hidden, but a push button still counts as shown.
        bool reportsShowing;
        bool shown;
    } cases[] = {
        {"GTK 3 closed popover", ATSPI_ROLE_PANEL, 0, true, false},
        {"GTK 3 open popover", ATSPI_ROLE_PANEL, visible | showing, true, true},
        {"GTK 3 closed combo box menu", ATSPI_ROLE_MENU, 0, true, false},
        {"GTK 3 item of a closed menu", ATSPI_ROLE_MENU_ITEM, visible, true, false},
        {"GTK 3 radio item of a closed menu", ATSPI_ROLE_RADIO_MENU_ITEM, visible, true, false},
        {"GTK 3 item of an open menu", ATSPI_ROLE_MENU_ITEM, visible | showing, true, true},
        {"GTK 3 button of a hidden page, still mapped", ATSPI_ROLE_PUSH_BUTTON, visible, true, true},
        {"Qt 5 closed popup menu", ATSPI_ROLE_POPUP_MENU, 0, true, false},
        {"Qt 5 open popup menu", ATSPI_ROLE_POPUP_MENU, visible | showing, true, true},
        {"GTK 4 open popover menu", ATSPI_ROLE_MENU, visible, false, true},
        {"GTK 4 radio item of an open popover", ATSPI_ROLE_RADIO_MENU_ITEM, visible, false, true},
        {"GTK 4 hidden widget", ATSPI_ROLE_PUSH_BUTTON, 0, false, false},
        {"Gecko page of a tab not selected", ATSPI_ROLE_DOCUMENT_WEB, visible, true, false},
        {"Gecko page of the selected tab", ATSPI_ROLE_DOCUMENT_WEB, visible | showing, true, true},
    };
    for (const auto& c : cases) {
        AtspiNode node;
        node.role = c.role;
        node.states = c.states;
        EXPECT_EQ(isAtspiShownChild(node, c.reportsShowing), c.shown) << c.what;
    }
}

// Where a snapshot's walk goes, and so what a tree read fetches in bulk: hidden subtrees (other
// notebook pages, closed menus, hidden windows) are left out; rows are kept even when hidden, since
// the walk reads their frames to find the visible ones.
TEST(AtspiNodeFacts, TheWalkGoesIntoListedWindowsShownChildrenAndRows) {
    constexpr uint64_t active = uint64_t{1} << ATSPI_STATE_ACTIVE;
    constexpr uint64_t iconified = uint64_t{1} << ATSPI_STATE_ICONIFIED;
    struct Case {
        const char* what;
        uint32_t parentRole;
        // When true, the parent gets the root path and the application role, and parentRole is
        // ignored. The child then needs a window role and one of visible, iconified or active.
        bool parentIsApp;
        uint32_t role;
        uint64_t states;
        bool reportsShowing;
        // The parent matters below windows too: a menu item with visible alone is left out under a
        // menu but walked under a list, although isAtspiShownChild gives false for that same role
        // and state. A hidden list item in a list box is walked, a hidden table cell is not.
        bool walked;
    } cases[] = {
        {"shown window", 0, true, ATSPI_ROLE_FRAME, visible | showing, true, true},
        {"GTK 4 window", 0, true, ATSPI_ROLE_WINDOW, visible, false, true},
        {"minimized window", 0, true, ATSPI_ROLE_FRAME, iconified, true, true},
        {"active window reported as neither", 0, true, ATSPI_ROLE_DIALOG, active, true, true},
        {"withdrawn dialog", 0, true, ATSPI_ROLE_DIALOG, 0, true, false},
        {"shown top-level that is no window", 0, true, ATSPI_ROLE_PANEL, visible | showing, true, false},
        {"button of the shown page", ATSPI_ROLE_FILLER, false, ATSPI_ROLE_PUSH_BUTTON, visible | showing, true, true},
        {"filler of a hidden page", ATSPI_ROLE_PAGE_TAB, false, ATSPI_ROLE_FILLER, 0, true, false},
        {"item of a closed GTK 3 menu", ATSPI_ROLE_MENU, false, ATSPI_ROLE_MENU_ITEM, visible, true, false},
        {"hidden row of a list", ATSPI_ROLE_LIST_BOX, false, ATSPI_ROLE_LIST_ITEM, 0, true, true},
        {"hidden cell of a table", ATSPI_ROLE_TABLE, false, ATSPI_ROLE_TABLE_CELL, 0, true, false},
        {"visible menu item in a list", ATSPI_ROLE_LIST, false, ATSPI_ROLE_MENU_ITEM, visible, true, true},
    };
    for (const auto& c : cases) {
        AtspiNode parent;
        parent.ref.path = c.parentIsApp ? atspiRootPath : "/org/a11y/atspi/accessible/1";
        parent.role = c.parentIsApp ? uint32_t(ATSPI_ROLE_APPLICATION) : c.parentRole;
        // The parent is shown in every case, so a hidden parent never explains a result.
        parent.states = visible | showing;
        AtspiNode child;
        child.role = c.role;
        child.states = c.states;
        EXPECT_EQ(isAtspiWalkedChild(parent, child, c.reportsShowing), c.walked) << c.what;
    }
}

// Below an unselected row the walk reads texts alone, so a tree read fetches nothing else there.
TEST(AtspiNodeFacts, OnlyUnselectedRowsAreFolded) {
    AtspiNode row;
    row.role = ATSPI_ROLE_LIST_ITEM;
    row.states = visible | showing;
    EXPECT_TRUE(isAtspiFoldedRow(row));
    // Nothing else about the row changes, so the selected bit alone unfolds it.
    row.states |= uint64_t{1} << ATSPI_STATE_SELECTED;
    EXPECT_FALSE(isAtspiFoldedRow(row));
    AtspiNode cell;
    cell.role = ATSPI_ROLE_TABLE_CELL;
    // Nothing selects this cell; its role is what keeps it from being folded.
    EXPECT_FALSE(isAtspiFoldedRow(cell));
}

// Which objects read their value from Value and which from Text: VCL gives tool bar items,
// panels and cells a Value of 0 that means nothing; a browser's address bar is an editable combo box.
TEST(AtspiNodeFacts, ValuesComeFromValueOrTextByRole) {
    using namespace AtspiInterface;
    struct Case {
        const char* what;
        uint32_t role;
        // AtspiInterface bits, combined when an object offers several. Offering an interface is
        // not enough to have it read: the push button with text reads neither.
        uint32_t interfaces;
        // Where value and text are both offered, the role picks one: the spin button reads its
        // value, the table cell its text. No row expects both.
        bool currentValue;
        // Shares its name with an interface bit. The rows below stand outside the struct, so text
        // there still means the AtspiInterface bit.
        bool text;
    } cases[] = {
        {"slider", ATSPI_ROLE_SLIDER, value, true, false},
        {"spin button with text", ATSPI_ROLE_SPIN_BUTTON, value | text, true, false},
        {"VCL tool bar panel", ATSPI_ROLE_PANEL, value | action, false, false},
        {"VCL push button", ATSPI_ROLE_PUSH_BUTTON, value | action, false, false},
        {"VCL separator", ATSPI_ROLE_SEPARATOR, value, false, false},
        {"VCL cell", ATSPI_ROLE_TABLE_CELL, value | text, false, true},
        {"Gecko cell", ATSPI_ROLE_TABLE_CELL, text, false, true},
        {"an object of its own with a value", ATSPI_ROLE_IMAGE, value, true, false},
        {"entry", ATSPI_ROLE_ENTRY, text | editableText, false, true},
        {"Gecko address bar", ATSPI_ROLE_COMBO_BOX, text | editableText, false, true},
        {"GTK combo box", ATSPI_ROLE_COMBO_BOX, action, false, false},
        {"label", ATSPI_ROLE_LABEL, text, false, true},
        {"push button with text", ATSPI_ROLE_PUSH_BUTTON, text, false, false},
    };
    for (const auto& c : cases) {
        AtspiNode node;
        node.role = c.role;
        node.interfaces = c.interfaces;
        EXPECT_EQ(atspiReadsCurrentValue(node), c.currentValue) << c.what;
        EXPECT_EQ(atspiReadsText(node), c.text) << c.what;
    }
}

}  // namespace
}  // namespace tactory
