#include "AtspiMenuPath.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeReads.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// How far up from an item its held menu is looked for.
constexpr int menuDepth = 12;
// How many GTK 4 buttons pressed by this process are remembered as the possible openers of a popover.
constexpr size_t maximumPopovers = 8;

bool isMenuContainer(uint32_t role) {
    return role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU;
}

bool contains(const std::vector<AtspiRef>& refs, const AtspiRef& ref) {
    return std::find(refs.begin(), refs.end(), ref) != refs.end();
}

}  // namespace

bool AtspiMenuPath::hasMenuChild(const AtspiNode& node) {
    for (const auto& child : reads_.nodes(node.children, fieldBit(AtspiField::basic))) {
        if (child->error(AtspiField::basic) == AXError::success &&
            (child->role == ATSPI_ROLE_POPUP_MENU || child->role == ATSPI_ROLE_MENU)) {
            return true;
        }
    }
    return false;
}

bool AtspiMenuPath::opensMenu(const AtspiNode& node) {
    if (node.error(AtspiField::basic) != AXError::success || !node.parent || isAtspiAppRoot(*node.parent)) return false;
    // A GTK 3 combo box pops its menu up as a menu of its own.
    if (node.role == ATSPI_ROLE_COMBO_BOX) return quirks_.toolkitLabel(node.ref.bus) == "gtk3" && hasMenuChild(node);
    AtspiNodePtr parent = reads_.node(*node.parent, fieldBit(AtspiField::basic));
    if (parent->error(AtspiField::basic) != AXError::success || !isMenuContainer(parent->role)) return false;
    std::string toolkit = quirks_.toolkitLabel(node.ref.bus);
    // GTK 3: an item with a submenu is itself the menu.
    if (toolkit == "gtk3" && node.role == ATSPI_ROLE_MENU) return true;
    // Qt 5: a menu item holding its popup menu.
    return toolkit.rfind("qt", 0) == 0 && node.role == ATSPI_ROLE_MENU_ITEM && hasMenuChild(node);
}

bool AtspiMenuPath::liesInside(const AtspiRef& ref, const std::vector<AtspiRef>& menus) {
    if (menus.empty()) return false;
    AtspiRef current = ref;
    for (int level = 0; level < menuDepth; ++level) {
        AtspiNodePtr node = reads_.node(current, fieldBit(AtspiField::parent));
        if (!node->parent || isAtspiAppRoot(*node->parent)) return false;
        if (contains(menus, *node->parent)) return true;
        current = *node->parent;
    }
    return false;
}

void AtspiMenuPath::changed(const std::string& busName) { bus_.countChange(busName); }

std::optional<AXError> AtspiMenuPath::beforeAction(const AtspiRef& ref) {
    AtspiNodePtr node = reads_.node(ref, fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent) | fieldBit(AtspiField::children));
    if (!opensMenu(*node)) return std::nullopt;
    std::vector<AtspiRef>& held = held_[ref.bus];
    // A submenu of a held menu opens inside it; any other menu replaces the held ones.
    std::vector<AtspiRef> kept;
    for (const auto& menu : held) {
        if (menu != ref && liesInside(ref, {menu})) kept.push_back(menu);
    }
    kept.push_back(ref);
    held = std::move(kept);
    // A Qt menu item and a GTK 3 combo box hold their menu as a child; a GTK 3 menu is its own.
    if (node->role != ATSPI_ROLE_MENU) heldByChild_.insert(ref.identity());
    changed(ref.bus);
    return AXError::success;
}

void AtspiMenuPath::afterAction(const AtspiRef& ref) {
    auto held = held_.find(ref.bus);
    if (held != held_.end() && liesInside(ref, held->second)) {
        held_.erase(held);
        changed(ref.bus);
        return;
    }
    if (quirks_.toolkitLabel(ref.bus) != "gtk4") return;
    AtspiNodePtr node = reads_.node(ref, fieldBit(AtspiField::parent));
    if (!node->parent || isAtspiAppRoot(*node->parent)) return;
    // GTK 4 presses the button a quarter of a second after the action returns: whether it opened a
    // popover is known only when it is to be closed (its menu button then reads expanded).
    auto& popovers = popovers_[ref.bus];
    bool known = std::any_of(popovers.begin(), popovers.end(), [&](const Popover& p) { return p.opener == ref; });
    if (known) return;
    popovers.push_back({ref, *node->parent});
    if (popovers.size() > maximumPopovers) popovers.erase(popovers.begin());
}

bool AtspiMenuPath::isHeld(const AtspiRef& ref) const {
    auto held = held_.find(ref.bus);
    return held != held_.end() && contains(held->second, ref);
}

bool AtspiMenuPath::holdsOpen(const AtspiNode& parent) const {
    if (isHeld(parent.ref)) return true;
    // The menu inside a held Qt menu item or GTK 3 combo box.
    return (parent.role == ATSPI_ROLE_POPUP_MENU || parent.role == ATSPI_ROLE_MENU) && parent.parent && isHeld(*parent.parent) &&
           heldByChild_.count(parent.parent->identity()) > 0;
}

bool AtspiMenuPath::closePopover(const Popover& popover) {
    reads_.forgetRecent(popover.expander);
    AtspiNodePtr expander = reads_.node(popover.expander, fieldBit(AtspiField::basic));
    if (expander->error(AtspiField::basic) != AXError::success || !expander->hasState(ATSPI_STATE_EXPANDED)) return false;
    // The menu button is a toggle, pressed while its popover is open: pressed again, it closes it.
    reads_.forgetRecent(popover.opener);
    AtspiNodePtr opener = reads_.node(popover.opener, fieldBit(AtspiField::basic) | fieldBit(AtspiField::actions));
    if (!opener->hasState(ATSPI_STATE_PRESSED)) return false;
    for (size_t index = 0; index < opener->actions.size(); ++index) {
        if (asciiLowercased(opener->actions[index]) != "click") continue;
        AtspiReply reply = bus_.call({popover.opener.bus, popover.opener.path, "org.a11y.atspi.Action", "DoAction",
                                      {int32_t(index)}, "b"});
        return reply.ok();
    }
    return false;
}

bool AtspiMenuPath::closeInnermost(const std::string& busName) {
    if (auto held = held_.find(busName); held != held_.end() && !held->second.empty()) {
        held->second.pop_back();
        if (held->second.empty()) held_.erase(held);
        changed(busName);
        return true;
    }
    auto popovers = popovers_.find(busName);
    if (popovers == popovers_.end()) return false;
    bool closed = false;
    while (!closed && !popovers->second.empty()) {
        Popover newest = popovers->second.back();
        popovers->second.pop_back();
        closed = closePopover(newest);
    }
    if (popovers->second.empty()) popovers_.erase(popovers);
    return closed;
}

void AtspiMenuPath::closeAll() {
    for (const auto& [busName, menus] : held_) changed(busName);
    held_.clear();
    for (const auto& [busName, popovers] : popovers_) {
        for (auto popover = popovers.rbegin(); popover != popovers.rend(); ++popover) closePopover(*popover);
    }
    popovers_.clear();
}

}  // namespace tactory
