#pragma once

// Menus an agent can use and the user never loses. A real menu popup grabs the keyboard and the
// pointer, and GTK ignores the keys that would close it; so:
// - GTK 3 and Qt 5 keep a closed menu's items in the tree, and their actions work while the menu
//   is closed. A press of a menu bar item, a submenu item or a GTK 3 combo box (whose menu pops up
//   grabbing too) opens nothing there: the menu is
//   held open in this process's view alone (its items are listed and the item reads as selected)
//   until an item of it is pressed, Escape is pressed, another menu is opened or the turn ends.
// - GTK 4 drops a closed popover from the tree: its menu button opens the real popover, which
//   this process remembers and closes by pressing the button again (Escape, the turn's end).

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiNode.h"

namespace tactory {

class AtspiBus;
class AtspiToolkitQuirks;
class AtspiTreeReads;

class AtspiMenuPath {
public:
    AtspiMenuPath(AtspiBus& bus, AtspiTreeReads& reads, AtspiToolkitQuirks& quirks) : bus_(bus), reads_(reads), quirks_(quirks) {}

    // Before an action on `ref` is performed: a press that would open a GTK 3 or Qt 5 menu holds it
    // open instead and answers success; absent when the action is to be performed as usual.
    std::optional<AXError> beforeAction(const AtspiRef& ref);
    // After an action on `ref` was performed: an item of a held menu closes the held menus of its
    // app; a GTK 4 menu button that opened its popover is remembered.
    void afterAction(const AtspiRef& ref);

    // Whether `parent` is a held menu, or a popup of one (Qt), so that its children count as shown.
    bool holdsOpen(const AtspiNode& parent) const;
    bool isHeld(const AtspiRef& ref) const;

    // Escape: closes the innermost menu this process opened in the app; false when there is none.
    bool closeInnermost(const std::string& busName);
    // Closes every menu this process opened (the turn ended).
    void closeAll();

private:
    struct Popover {
        AtspiRef opener;    // the button pressed to open it
        AtspiRef expander;  // the menu button that reports it expanded
    };
    bool opensMenu(const AtspiNode& node);
    bool hasMenuChild(const AtspiNode& node);
    bool liesInside(const AtspiRef& ref, const std::vector<AtspiRef>& menus);
    bool closePopover(const Popover& popover);
    // A held menu changes what the next read shows: the app's kept tree must not answer it.
    void changed(const std::string& busName);

    AtspiBus& bus_;
    AtspiTreeReads& reads_;
    AtspiToolkitQuirks& quirks_;
    std::unordered_map<std::string, std::vector<AtspiRef>> held_;     // by bus name, outermost first
    std::unordered_map<std::string, std::vector<Popover>> popovers_;  // by bus name, oldest first
    std::unordered_set<std::string> heldByChild_;  // identities of held objects whose menu is a child
};

}  // namespace tactory
