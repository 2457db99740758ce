#pragma once

// The accessibility vocabulary of the seam: every role, subrole, attribute, action and notification
// name that the logic and the backends speak, and the role groups they share. Each kind is one
// table below; the constants (`ax::role::button` is "AXButton") and the list of all names of the
// kind are generated from it, so a misspelt name does not compile and nothing keeps a second list.
// Names outside the tables still cross the seam (an app's own action names, attributes a simulated
// desktop declares); the logic never writes one as a literal.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// clang-format off
#define TACTORY_AX_ROLES(X) \
    X(application, "AXApplication") \
    X(browser, "AXBrowser") \
    X(button, "AXButton") \
    X(cell, "AXCell") \
    X(checkBox, "AXCheckBox") \
    X(comboBox, "AXComboBox") \
    X(dateField, "AXDateField") \
    X(group, "AXGroup") \
    X(heading, "AXHeading") \
    X(helpTag, "AXHelpTag") \
    X(image, "AXImage") \
    X(incrementor, "AXIncrementor") \
    X(levelIndicator, "AXLevelIndicator") \
    X(link, "AXLink") \
    X(list, "AXList") \
    X(menu, "AXMenu") \
    X(menuBar, "AXMenuBar") \
    X(menuBarItem, "AXMenuBarItem") \
    X(menuButton, "AXMenuButton") \
    X(menuItem, "AXMenuItem") \
    X(outline, "AXOutline") \
    X(popUpButton, "AXPopUpButton") \
    X(progressIndicator, "AXProgressIndicator") \
    X(radioButton, "AXRadioButton") \
    X(radioGroup, "AXRadioGroup") \
    X(row, "AXRow") \
    X(ruler, "AXRuler") \
    X(scrollArea, "AXScrollArea") \
    X(scrollBar, "AXScrollBar") \
    X(slider, "AXSlider") \
    X(splitGroup, "AXSplitGroup") \
    X(staticText, "AXStaticText") \
    X(systemWide, "AXSystemWide") \
    X(tabGroup, "AXTabGroup") \
    X(table, "AXTable") \
    X(textArea, "AXTextArea") \
    X(textField, "AXTextField") \
    X(textView, "AXTextView") \
    X(toolbar, "AXToolbar") \
    X(unknown, "AXUnknown") \
    X(webArea, "AXWebArea") \
    X(window, "AXWindow")

#define TACTORY_AX_SUBROLES(X) \
    X(dialog, "AXDialog") \
    X(outlineRow, "AXOutlineRow") \
    X(searchField, "AXSearchField") \
    X(secureTextField, "AXSecureTextField") \
    X(standardWindow, "AXStandardWindow") \
    X(toggle, "AXToggle")

#define TACTORY_AX_ATTRIBUTES(X) \
    X(role, "AXRole") \
    X(subrole, "AXSubrole") \
    X(roleDescription, "AXRoleDescription") \
    X(title, "AXTitle") \
    X(description, "AXDescription") \
    X(help, "AXHelp") \
    X(value, "AXValue") \
    X(placeholderValue, "AXPlaceholderValue") \
    X(placeholder, "AXPlaceholder") \
    X(identifier, "AXIdentifier") \
    X(enabled, "AXEnabled") \
    X(selected, "AXSelected") \
    X(expanded, "AXExpanded") \
    X(minimized, "AXMinimized") \
    X(main, "AXMain") \
    X(hidden, "AXHidden") \
    X(frontmost, "AXFrontmost") \
    X(url, "AXURL") \
    X(focused, "AXFocused") \
    X(children, "AXChildren") \
    X(visibleChildren, "AXVisibleChildren") \
    X(contents, "AXContents") \
    X(parent, "AXParent") \
    X(position, "AXPosition") \
    X(size, "AXSize") \
    X(frame, "AXFrame") \
    X(window, "AXWindow") \
    X(topLevelUIElement, "AXTopLevelUIElement") \
    X(rows, "AXRows") \
    X(selectedChildren, "AXSelectedChildren") \
    X(selectedRows, "AXSelectedRows") \
    X(selectedText, "AXSelectedText") \
    X(selectedTextRange, "AXSelectedTextRange") \
    X(numberOfCharacters, "AXNumberOfCharacters") \
    X(windows, "AXWindows") \
    X(focusedWindow, "AXFocusedWindow") \
    X(mainWindow, "AXMainWindow") \
    X(focusedUIElement, "AXFocusedUIElement") \
    X(focusedApplication, "AXFocusedApplication") \
    X(menuBar, "AXMenuBar") \
    X(manualAccessibility, "AXManualAccessibility") \
    X(enhancedUserInterface, "AXEnhancedUserInterface")

#define TACTORY_AX_ACTIONS(X) \
    X(press, "AXPress") \
    X(confirm, "AXConfirm") \
    X(open, "AXOpen") \
    X(cancel, "AXCancel") \
    X(pick, "AXPick") \
    X(showMenu, "AXShowMenu") \
    X(showDefaultUI, "AXShowDefaultUI") \
    X(showAlternateUI, "AXShowAlternateUI") \
    X(raise, "AXRaise") \
    X(increment, "AXIncrement") \
    X(decrement, "AXDecrement") \
    X(scrollToVisible, "AXScrollToVisible") \
    X(scrollUpByPage, "AXScrollUpByPage") \
    X(scrollDownByPage, "AXScrollDownByPage") \
    X(scrollLeftByPage, "AXScrollLeftByPage") \
    X(scrollRightByPage, "AXScrollRightByPage") \
    X(zoomWindow, "AXZoomWindow")

#define TACTORY_AX_NOTIFICATIONS(X) \
    X(focusedUIElementChanged, "AXFocusedUIElementChanged") \
    X(focusedWindowChanged, "AXFocusedWindowChanged") \
    X(valueChanged, "AXValueChanged") \
    X(titleChanged, "AXTitleChanged") \
    X(selectedChildrenChanged, "AXSelectedChildrenChanged") \
    X(windowCreated, "AXWindowCreated") \
    X(uiElementDestroyed, "AXUIElementDestroyed")
// clang-format on

#define TACTORY_AX_CONSTANT(name, text) inline constexpr std::string_view name = text;
#define TACTORY_AX_ENTRY(name, text) name,
// One namespace per kind: a constant per name and `all`, every name of the kind in table order.
#define TACTORY_AX_KIND(kind, TABLE)                                         \
    namespace kind {                                                         \
    TABLE(TACTORY_AX_CONSTANT)                                               \
    inline constexpr std::string_view all[] = {TABLE(TACTORY_AX_ENTRY)};     \
    }

namespace tactory::ax {

TACTORY_AX_KIND(role, TACTORY_AX_ROLES)
TACTORY_AX_KIND(subrole, TACTORY_AX_SUBROLES)
TACTORY_AX_KIND(attribute, TACTORY_AX_ATTRIBUTES)
TACTORY_AX_KIND(action, TACTORY_AX_ACTIONS)
TACTORY_AX_KIND(notification, TACTORY_AX_NOTIFICATIONS)

// The position of `name` in one kind's list of all names; absent for a name outside the vocabulary.
constexpr std::optional<size_t> indexOf(std::span<const std::string_view> names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

// Role groups, by exact comparison.
// Structure without meaning of its own: "AXGroup", "AXUnknown".
bool isGenericContainerRole(std::string_view role);
// Containers whose rows are their children: "AXOutline", "AXList", "AXTable", "AXBrowser".
bool isRowContainerRole(std::string_view role);
// Elements that take typed text: "AXTextField", "AXTextArea", "AXTextView" and "AXComboBox".
bool isTextEntryRole(std::string_view role);

}  // namespace tactory::ax

#undef TACTORY_AX_CONSTANT
#undef TACTORY_AX_ENTRY
#undef TACTORY_AX_KIND
