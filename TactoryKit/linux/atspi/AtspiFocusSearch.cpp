#include "AtspiFocusSearch.h"

#include <atspi/atspi-constants.h>

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiNodeFacts.h"
#include "AtspiTreeCache.h"
#include "AtspiTreeReads.h"

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

// The time bound of each round of the search for the focused app, which asks every app at once.
constexpr std::chrono::milliseconds focusSearchTimeout{300};

}  // namespace

std::vector<AtspiNodePtr> atspiWindowsOf(AtspiTreeReads& reads, const AtspiRef& app) {
    AtspiNodePtr root = reads.node(app, fieldBit(AtspiField::children));
    std::vector<AtspiNodePtr> windows;
    for (auto& child : reads.nodes(root->children, fieldBit(AtspiField::basic))) {
        if (child->error(AtspiField::basic) == AXError::success && isAtspiWindowRole(child->role)) windows.push_back(child);
    }
    return windows;
}

std::optional<AtspiRef> atspiActiveWindowOf(AtspiTreeReads& reads, const AtspiRef& app) {
    for (const auto& window : atspiWindowsOf(reads, app)) {
        if (window->hasState(ATSPI_STATE_ACTIVE)) return window->ref;
    }
    return std::nullopt;
}

std::optional<AtspiRef> atspiFocusedApp(AtspiTreeReads& reads) {
    auto apps = atspiRegistryApps(reads);
    if (!apps.ok()) return std::nullopt;
    // Healthy apps answer these in milliseconds; one that does not must not hold up the reads of
    // every other app for a whole call bound.
    std::vector<AtspiRef> children;
    for (const auto& root : reads.nodes(*apps, fieldBit(AtspiField::children), focusSearchTimeout, false)) {
        children.insert(children.end(), root->children.begin(), root->children.end());
    }
    for (const auto& window : reads.nodes(children, fieldBit(AtspiField::basic), focusSearchTimeout, false)) {
        if (isAtspiWindowRole(window->role) && window->hasState(ATSPI_STATE_ACTIVE)) {
            return AtspiRef{window->ref.bus, atspiRootPath};
        }
    }
    return std::nullopt;
}

std::optional<AtspiRef> atspiFocusedElementOf(AtspiTreeReads& reads, const AtspiRef& app) {
    auto active = atspiActiveWindowOf(reads, app);
    if (!active) return std::nullopt;
    std::unique_ptr<AtspiTreeCache> temporary;
    AtspiTreeCache* cache = reads.activeCache(app.bus);
    if (!cache) {
        temporary = std::make_unique<AtspiTreeCache>(reads.bus(), app.bus);
        temporary->load(AtspiTreeCache::everyShownObject(), Clock::now() + AtspiBus::callTimeout);
        cache = temporary.get();
    }
    std::optional<AtspiRef> focused;
    cache->forEach([&](const AtspiNode& node) {
        if (focused || !node.has(AtspiField::basic) || !node.hasState(ATSPI_STATE_FOCUSED)) return;
        if (node.ref == *active) return;
        // Only an object inside the active window counts.
        const AtspiNode* current = &node;
        for (int depth = 0; depth < 256 && current->parent; ++depth) {
            if (*current->parent == *active) {
                focused = node.ref;
                return;
            }
            AtspiNodePtr parent = cache->find(current->parent->path);
            if (!parent) return;
            current = parent.get();
        }
    });
    return focused;
}

}  // namespace tactory
