/*
 * Finds which app, window and element have the focus by reading AT-SPI state bits. Questions about
 * one known app go through the caller's AtspiTreeReads. The search over every registered app has
 * no such app to start from, so it builds bare nodes and fetches them over the bus in batches. The
 * focused element is looked for only once an active window is known, and only below that window.
 */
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

// A child whose basic facts could not be read is left out, since its role then says nothing about
// it.
std::vector<AtspiNodePtr> atspiWindowsOf(AtspiTreeReads& reads, const AtspiRef& app) {
    AtspiNodePtr root = reads.node(app, fieldBit(AtspiField::children));
    std::vector<AtspiNodePtr> windows;
    for (auto& child : reads.nodes(root->children, fieldBit(AtspiField::basic))) {
        if (child->error(AtspiField::basic) == AXError::success && isAtspiWindowRole(child->role)) windows.push_back(child);
    }
    return windows;
}

// The first active window in child order wins if an app reports several.
std::optional<AtspiRef> atspiActiveWindowOf(AtspiTreeReads& reads, const AtspiRef& app) {
    for (const auto& window : atspiWindowsOf(reads, app)) {
        if (window->hasState(ATSPI_STATE_ACTIVE)) return window->ref;
    }
    return std::nullopt;
}

std::optional<AtspiRef> atspiFocusedApp(AtspiBus& bus) {
    auto apps = atspiRegistryApps(bus);
    if (!apps.ok()) return std::nullopt;
    std::vector<AtspiNodePtr> roots;
    for (const auto& app : *apps) {
        auto node = std::make_shared<AtspiNode>();
        node->ref = app;
        roots.push_back(node);
    }
    // Healthy apps answer these in milliseconds; one that does not must not hold up the reads of
    // every other app for a whole call bound.
    fetchAtspiFields(bus, roots, fieldBit(AtspiField::children), Clock::now() + focusSearchTimeout, false);
    std::vector<AtspiNodePtr> windows;
    for (const auto& root : roots) {
        for (const auto& child : root->children) {
            auto node = std::make_shared<AtspiNode>();
            node->ref = child;
            windows.push_back(node);
        }
    }
    // This round gets a deadline of its own, so both rounds together can wait about 600 ms, on top
    // of the registry read.
    fetchAtspiFields(bus, windows, fieldBit(AtspiField::basic), Clock::now() + focusSearchTimeout, false);
    for (const auto& window : windows) {
        if (isAtspiWindowRole(window->role) && window->hasState(ATSPI_STATE_ACTIVE)) {
            // The answer is the app's root on the window's bus, not the window.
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
        // Held by `temporary` until the function returns, because `cache` is only a plain pointer
        // to it.
        temporary = std::make_unique<AtspiTreeCache>(reads.bus(), app.bus);
        temporary->load(AtspiTreeCache::everyShownObject(), Clock::now() + AtspiBus::callTimeout);
        cache = temporary.get();
    }
    std::optional<AtspiRef> focused;
    cache->forEach([&](const AtspiNode& node) {
        // A return here ends only this visit, so `focused` is tested first to keep the first
        // match.
        if (focused || !node.has(AtspiField::basic) || !node.hasState(ATSPI_STATE_FOCUSED)) return;
        if (node.ref == *active) return;
        // Only an object inside the active window counts.
        const AtspiNode* current = &node;
        // Climbs the parents: for a button in a panel in the window, step 0 compares the panel and
        // step 1 finds the window. The limit of 256 steps ends the climb if the parents form a
        // loop.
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
