#pragma once

// What differs between the toolkits behind AT-SPI, in one place: GTK 4 places its objects relative
// to their window (so frames are moved by the window content's screen origin, found from the window
// system) and names unlabelled objects after their widget class; GTK 3 and Qt 5 publish no
// accessible ids; closed popovers and menus stay in the tree as children that are not shown, each
// toolkit saying so its own way. Each app's toolkit is asked once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiNode.h"
#include "Geometry.h"
#include "WindowOrigins.h"

namespace tactory {

class AtspiTreeReads;

class AtspiToolkitQuirks {
public:
    // `openOrigins` reaches the window system where window origins are looked up; empty for none.
    AtspiToolkitQuirks(AtspiTreeReads& reads, WindowOriginsOpener openOrigins)
        : reads_(reads), openOrigins_(std::move(openOrigins)) {}

    // The app's toolkit and its major version: "gtk3", "gtk4", "qt5"; the name alone when the
    // version does not start with a number; empty when the app does not say.
    std::string toolkitLabel(const std::string& busName);
    // GTK 4 reports extents relative to the object's window.
    bool reportsWindowRelative(const std::string& busName);
    // Whether the window system places every extent of the app in its window (native Wayland apps).
    bool placedInWindow(const std::string& busName);
    // GTK 3 takes an object's ChildCount and its list of children from the same ATK calls.
    bool childCountsHold(const std::string& busName);
    // GTK 3 and 4 leave every AccessibleId empty and Qt 5 has none: a tree read does not ask them.
    bool publishesIdentifiers(const std::string& busName);
    // Whether the app's own cache of objects holds only about what its windows show: Gecko's holds
    // the pages of every tab, with names not yet computed.
    bool appCacheIsBounded(const std::string& busName);
    // Gecko answers a page's names a moment after they are first asked for.
    bool namesComeLate(const std::string& busName);
    // Whether `name`, of an object of the app on `busName`, is a GTK 4 widget class name, not a title.
    bool nameIsWidgetClass(const std::string& name, const std::string& busName);

    // The object's frame in screen coordinates.
    AXResult<Rect> frameOf(const AtspiRef& ref);
    // The screen origin of the window content an object's window-relative extents count from.
    std::optional<Point> windowOrigin(const AtspiRef& ref);
    // The top-level window an object belongs to (the object itself for a window).
    std::optional<AtspiRef> topLevelOf(const AtspiRef& ref);
    // The window system's view of windows; absent without one.
    WindowOrigins* windowOrigins();

    // The children of an object that its toolkit reports as shown: closed popovers, popup menus
    // and the items of closed menus are left out until they open. Children whose facts cannot be
    // read stay.
    std::vector<AtspiRef> shownChildren(const AtspiNode& node);
    // Whether a snapshot's walk goes from one object of the app on `busName` into a child of it
    // (isAtspiWalkedChild with the toolkit's way of reporting what is shown).
    std::function<bool(const AtspiNode& parent, const AtspiNode& child)> walkedChildren(const std::string& busName);

    // Menus this process holds open without their popup (AtspiMenuPath): what they hold counts as
    // shown, as it would while the menu is open.
    using HeldMenus = std::function<bool(const AtspiNode& parent)>;
    void setHeldMenus(HeldMenus holdsOpen) { heldMenus_ = std::move(holdsOpen); }
    bool holdsOpen(const AtspiNode& node) const { return heldMenus_ && heldMenus_(node); }

private:
    struct Toolkit {
        std::string name;
        std::string version;
    };
    Toolkit toolkitOf(const std::string& busName);

    AtspiTreeReads& reads_;
    WindowOriginsOpener openOrigins_;
    std::unordered_map<std::string, Toolkit> toolkits_;
    std::unordered_map<std::string, bool> placedInWindow_;
    std::unique_ptr<WindowOrigins> origins_;
    bool originsTried_ = false;
    bool originsLost_ = false;
    HeldMenus heldMenus_;
};

}  // namespace tactory
