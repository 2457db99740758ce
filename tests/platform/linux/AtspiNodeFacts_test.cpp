/*
 * Runs a table of roles and state bits through isAtspiShownChild to pin down when a child counts
 * as shown. The answer depends on the role, the states and whether the toolkit reports the showing
 * state at all.
 */
#include "AtspiNodeFacts.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace tactory {
namespace {

// AT-SPI states are numbered by bit position, and the numbering goes past 31, so the shift is done
// in 64 bits.
constexpr uint64_t visible = uint64_t{1} << ATSPI_STATE_VISIBLE;
constexpr uint64_t showing = uint64_t{1} << ATSPI_STATE_SHOWING;

// What each toolkit reports for popovers and menus, closed and open, as seen on the desktop.
TEST(AtspiNodeFacts, ChildrenAreShownAsTheirToolkitReportsThem) {
    struct Case {
        const char* what;
        uint32_t role;
        uint64_t states;
        // When this is false, the visible bit alone is enough, as for a GTK 4 popover. When it is
        // true, a menu item with only the visible bit is hidden, yet a push button with the same
        // bits is shown.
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
    };
    for (const auto& c : cases) {
        AtspiNode node;
        node.role = c.role;
        node.states = c.states;
        EXPECT_EQ(isAtspiShownChild(node, c.reportsShowing), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace tactory
