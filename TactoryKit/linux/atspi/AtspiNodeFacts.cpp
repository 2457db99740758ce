/*
 * Judges a node by the role, states, interfaces and name it already holds: which plain role it
 * has, whether it counts as shown, and whether it has a value that can be read or set. Nothing
 * here asks the bus, so the basic facts must have been fetched before. The larger checks are built
 * from the small role and state checks, so a change to one of those reaches the tree walk and the
 * value rules alike.
 */
#include "AtspiNodeFacts.h"

#include <atspi/atspi-constants.h>

#include "AccessibilityVocabulary.h"
#include "AtspiRoleMapping.h"

namespace tactory {

// A multi-line text or entry becomes a text area; every other role is taken from the role table.
std::string_view atspiPlainRole(const AtspiNode& node) {
    if ((node.role == ATSPI_ROLE_TEXT || node.role == ATSPI_ROLE_ENTRY) && node.hasState(ATSPI_STATE_MULTI_LINE)) {
        return ax::role::textArea;
    }
    return atspiRoleInfo(node.role).role;
}

bool isAtspiShowing(const AtspiNode& node) {
    return node.hasState(ATSPI_STATE_SHOWING) || node.hasState(ATSPI_STATE_VISIBLE);
}

bool isAtspiShownChild(const AtspiNode& child, bool reportsShowing) {
    bool menuLike = isAtspiMenuLikeRole(child.role) || child.role == ATSPI_ROLE_POPUP_MENU;
    // A browser keeps the page of every tab in the tree; those of the tabs not selected are
    // visible but not showing.
    bool page = child.role == ATSPI_ROLE_DOCUMENT_WEB;
    // With `reportsShowing`, a menu item that is visible but not showing is left out; without it,
    // being visible is enough.
    if (reportsShowing && (menuLike || page)) return child.hasState(ATSPI_STATE_SHOWING);
    return isAtspiShowing(child);
}

bool isAtspiListedWindow(const AtspiNode& window) {
    return isAtspiShowing(window) || window.hasState(ATSPI_STATE_ICONIFIED);
}

bool isAtspiRow(const AtspiNode& child) { return atspiRoleInfo(child.role).role == ax::role::row; }

bool isAtspiWalkedChild(const AtspiNode& parent, const AtspiNode& child, bool reportsShowing) {
    if (parent.ref.path == atspiRootPath) {
        // The root's children are kept only if they are windows. An active window counts even when
        // it is neither showing nor iconified.
        return isAtspiWindowRole(child.role) && (isAtspiListedWindow(child) || child.hasState(ATSPI_STATE_ACTIVE));
    }
    if (isAtspiShownChild(child, reportsShowing)) return true;
    // In a row container, rows count even when they are neither showing nor visible.
    return ax::isRowContainerRole(atspiPlainRole(parent)) && (isAtspiShowing(child) || isAtspiRow(child));
}

bool isAtspiFoldedRow(const AtspiNode& node) { return isAtspiRow(node) && !node.hasState(ATSPI_STATE_SELECTED); }

bool isAtspiMenuLikeRole(uint32_t role) {
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
           role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isAtspiToggleRole(uint32_t role) {
    return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
           role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isAtspiRangeRole(uint32_t role) {
    return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_PROGRESS_BAR ||
           role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_DIAL || role == ATSPI_ROLE_LEVEL_BAR ||
           role == ATSPI_ROLE_RATING;
}

bool isAtspiSettableRangeRole(uint32_t role) {
    // Progress bars, level bars and ratings are range roles too, but are left out here: their
    // value is read, not set.
    return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_SPIN_BUTTON ||
           role == ATSPI_ROLE_DIAL;
}

bool isAtspiWindowRole(uint32_t role) { return atspiRoleInfo(role).role == ax::role::window; }

bool atspiReadsText(const AtspiNode& node) {
    if (!(node.interfaces & AtspiInterface::text)) return false;
    std::string_view role = atspiPlainRole(node);
    // A pop-up button's text is read only if it offers the editable text interface.
    return ax::isTextEntryRole(role) || role == ax::role::staticText || role == ax::role::cell ||
           (role == ax::role::popUpButton && (node.interfaces & AtspiInterface::editableText));
}

bool atspiReadsCurrentValue(const AtspiNode& node) {
    if (!(node.interfaces & AtspiInterface::value)) return false;
    // Tested before the text interface, so a spin button that offers both still reads as a number,
    // while other roles with text do not.
    if (isAtspiRangeRole(node.role)) return true;
    if (node.interfaces & AtspiInterface::text) return false;
    std::string_view role = atspiPlainRole(node);
    return !ax::isGenericContainerRole(role) && role != ax::role::button && role != ax::role::cell &&
           role != ax::role::toolbar && node.role != ATSPI_ROLE_SEPARATOR && !isAtspiToggleRole(node.role);
}

bool atspiHasValue(const AtspiNode& node) {
    std::string_view role = atspiPlainRole(node);
    // Toggles and page tabs count as having a value without offering the value interface.
    return isAtspiToggleRole(node.role) || node.role == ATSPI_ROLE_PAGE_TAB || atspiReadsCurrentValue(node) ||
           atspiReadsText(node) || (role == ax::role::staticText && !node.name.empty());
}

bool atspiValueIsSettable(const AtspiNode& node) {
    // Editable text needs both the interface and the state; a range control needs a settable role
    // and either of the two states.
    if ((node.interfaces & AtspiInterface::editableText) && node.hasState(ATSPI_STATE_EDITABLE)) return true;
    return (node.interfaces & AtspiInterface::value) && isAtspiSettableRangeRole(node.role) &&
           (node.hasState(ATSPI_STATE_ENABLED) || node.hasState(ATSPI_STATE_SENSITIVE));
}

}  // namespace tactory
