/*
 * Answers questions about one app by the toolkit name and version it reports, and turns its
 * objects' extents into screen frames. The toolkit checks go through toolkitOf, which remembers an
 * app's answer by bus name, so several checks in a row cost one exchange. A frame takes a longer
 * path: frameOf reads the extents, windowOrigin finds the top-level window and asks the window
 * system where its content lies, and the two are added. The child filters combine the toolkit's
 * way of reporting what is shown with the menus held open.
 */
#include "AtspiToolkitQuirks.h"

#include <atspi/atspi-constants.h>

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiNodeFacts.h"
#include "AtspiRoleMapping.h"
#include "AtspiTreeReads.h"
#include "TextUtilities.h"

namespace tactory {

// Both properties go out in one batch, and the replies are read by position: texts[0] is the name,
// texts[1] the version.
AtspiToolkitQuirks::Toolkit AtspiToolkitQuirks::toolkitOf(const std::string& busName) {
    if (auto found = toolkits_.find(busName); found != toolkits_.end()) return found->second;
    std::vector<AtspiCall> calls;
    for (const char* name : {"ToolkitName", "Version"}) {
        calls.push_back({busName, atspiRootPath, "org.freedesktop.DBus.Properties", "Get",
                         {std::string("org.a11y.atspi.Application"), std::string(name)}, "v"});
    }
    auto replies = reads_.bus().callAll(std::move(calls), std::chrono::steady_clock::now() + AtspiBus::callTimeout);
    std::string texts[2];
    bool answered = true;
    for (int i = 0; i < 2; ++i) {
        if (!replies[i].ok()) {
            // Only cannotComplete counts as no answer. Another error is the app's reply that it
            // lacks the property, so the text stays empty and the result is still remembered.
            answered = answered && replies[i].error != AXError::cannotComplete;
            continue;
        }
        DBusReplyReader value = replies[i].values().inside();
        if (value.type() == DBUS_TYPE_STRING) texts[i] = value.string();
    }
    Toolkit toolkit{asciiLowercased(texts[0]), texts[1]};
    // An app that did not answer is asked again next time.
    if (answered) toolkits_[busName] = toolkit;
    if (toolkit.name == "gtk") reads_.bus().noteAnswersGetAll(busName);
    return toolkit;
}

// "GTK" with "3.24.1" gives "gtk3"; a version without a dot is taken whole, and an empty one
// leaves the name alone.
std::string AtspiToolkitQuirks::toolkitLabel(const std::string& busName) {
    Toolkit toolkit = toolkitOf(busName);
    std::string major = toolkit.version.substr(0, toolkit.version.find('.'));
    bool numeric = !major.empty() && major.find_first_not_of("0123456789") == std::string::npos;
    return numeric ? toolkit.name + major : toolkit.name;
}

bool AtspiToolkitQuirks::reportsWindowRelative(const std::string& busName) {
    Toolkit toolkit = toolkitOf(busName);
    // rfind from position 0 is a prefix test, and the dot belongs to it: "4.12" matches, "40.1"
    // does not.
    return toolkit.name == "gtk" && toolkit.version.rfind("4.", 0) == 0;
}

bool AtspiToolkitQuirks::childCountsHold(const std::string& busName) {
    Toolkit toolkit = toolkitOf(busName);
    return toolkit.name == "gtk" && toolkit.version.rfind("3.", 0) == 0;
}

bool AtspiToolkitQuirks::publishesIdentifiers(const std::string& busName) {
    Toolkit toolkit = toolkitOf(busName);
    return toolkit.name != "gtk" && toolkit.name != "qt";
}

bool AtspiToolkitQuirks::appCacheIsBounded(const std::string& busName) { return toolkitOf(busName).name != "gecko"; }

bool AtspiToolkitQuirks::namesComeLate(const std::string& busName) { return toolkitOf(busName).name == "gecko"; }

bool AtspiToolkitQuirks::nameIsWidgetClass(const std::string& name, const std::string& busName) {
    return looksLikeWidgetClassName(name) && reportsWindowRelative(busName);
}

// Extents that cannot be moved to the screen are an error, not a frame, since window-relative
// numbers would pass for screen ones. GTK 4 is tested first, so its apps never reach the window
// system's own check.
AXResult<Rect> AtspiToolkitQuirks::frameOf(const AtspiRef& ref) {
    AtspiNodePtr node = reads_.node(ref, fieldBit(AtspiField::extents));
    if (node->error(AtspiField::extents) != AXError::success) return node->error(AtspiField::extents);
    if (!node->extents) return AXError::noValue;
    Rect frame = *node->extents;
    if (!reportsWindowRelative(ref.bus) && !placedInWindow(ref.bus)) return frame;
    auto origin = windowOrigin(ref);
    if (!origin) return AXError::cannotComplete;
    frame.origin.x += origin->x;
    frame.origin.y += origin->y;
    return frame;
}

bool AtspiToolkitQuirks::placedInWindow(const std::string& busName) {
    if (auto found = placedInWindow_.find(busName); found != placedInWindow_.end()) return found->second;
    auto pid = reads_.bus().processOf(busName);
    WindowOrigins* origins = windowOrigins();
    // Not remembered: the process or the window system may be there on a later call.
    if (!pid || !origins) return false;
    bool placed = origins->extentsRelativeToWindow(*pid);
    placedInWindow_[busName] = placed;
    return placed;
}

// Climbs until the parent is the app root. The limit of 256 steps ends the climb if parents form a
// loop.
std::optional<AtspiRef> AtspiToolkitQuirks::topLevelOf(const AtspiRef& ref) {
    AtspiRef current = ref;
    for (int depth = 0; depth < 256; ++depth) {
        AtspiNodePtr node = reads_.node(current, fieldBit(AtspiField::parent));
        if (node->error(AtspiField::parent) != AXError::success || !node->parent) return std::nullopt;
        if (isAtspiAppRoot(*node->parent)) return current;
        current = *node->parent;
    }
    return std::nullopt;
}

// Results are kept per top-level window while the reads have an active origins map. A failed
// lookup is stored as well, so the window's other objects do not repeat it.
std::optional<Point> AtspiToolkitQuirks::windowOrigin(const AtspiRef& ref) {
    auto top = topLevelOf(ref);
    if (!top) return std::nullopt;
    auto* cached = reads_.activeOrigins(ref.bus);
    if (cached) {
        if (auto found = cached->find(top->path); found != cached->end()) return found->second;
    }
    AtspiNodePtr window = reads_.node(*top, fieldBit(AtspiField::basic) | fieldBit(AtspiField::extents));
    std::optional<Point> origin;
    auto pid = reads_.bus().processOf(ref.bus);
    // Calling windowOrigins() comes first because it may open or replace origins_, which the next
    // line uses directly.
    if (windowOrigins() && pid && window->extents) {
        origin = origins_->contentOrigin(*pid, window->name, window->extents->size);
        if (origin) {
            // The window's own extents are relative to itself too.
            origin->x -= window->extents->origin.x;
            origin->y -= window->extents->origin.y;
        }
    }
    if (cached) (*cached)[top->path] = origin;
    return origin;
}

// The returned pointer belongs to origins_, and a later call may destroy it when the connection is
// lost, so callers must fetch it anew rather than keep it.
WindowOrigins* AtspiToolkitQuirks::windowOrigins() {
    // A window system that never answered is not tried again; one whose connection broke is tried
    // on every use until its server is back.
    if (origins_ && origins_->lost()) {
        origins_.reset();
        originsLost_ = true;
    }
    if (!origins_ && openOrigins_ && (!originsTried_ || originsLost_)) {
        originsTried_ = true;
        origins_ = openOrigins_();
        if (origins_) originsLost_ = false;
    }
    return origins_.get();
}

std::function<bool(const AtspiNode&, const AtspiNode&)> AtspiToolkitQuirks::walkedChildren(const std::string& busName) {
    bool reportsShowing = !reportsWindowRelative(busName);  // GTK 4 says visible alone
    // The function holds copies of both values and not this object, so a later setHeldMenus does
    // not change a walk that already has its function.
    return [reportsShowing, held = heldMenus_](const AtspiNode& parent, const AtspiNode& child) {
        return isAtspiWalkedChild(parent, child, reportsShowing) || (held && held(parent));
    };
}

std::vector<AtspiRef> AtspiToolkitQuirks::shownChildren(const AtspiNode& node) {
    if (node.children.empty()) return {};
    bool reportsShowing = !reportsWindowRelative(node.ref.bus);  // GTK 4 says visible alone
    std::vector<AtspiRef> shown;
    for (const auto& child : reads_.nodes(node.children, fieldBit(AtspiField::basic))) {
        // A child is dropped only when its facts were read, they say it is not shown, and its
        // parent is not held open. The order of the children is kept.
        bool hidden = child->error(AtspiField::basic) == AXError::success && !isAtspiShownChild(*child, reportsShowing) &&
                      !(heldMenus_ && heldMenus_(node));
        if (!hidden) shown.push_back(child->ref);
    }
    return shown;
}

}  // namespace tactory
