/*
 * Serves the facts of accessibility objects, from one app's bulk read while it is active and
 * straight from the app otherwise. begin() stores a TreeRead under the bus name and loads its
 * cache; node() and nodes() look it up through activeRead() and fetch only when a wanted group
 * lacks its fetched bit. Nested begin() calls just raise the depth, so each needs its own end(),
 * and the last end() drops the cache together with the window origins. Pointers from activeCache()
 * and activeOrigins() point into that entry and must not be kept beyond it.
 */
#include "AtspiTreeReads.h"

#include <algorithm>

#include "AccessibilityVocabulary.h"
#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiNodeFacts.h"

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

// The longest one tree read may take in all; reads past it fail at once.
constexpr std::chrono::milliseconds treeReadBudget{5000};

}  // namespace

// Decides from the basic facts alone, so these must be fetched first. A slider with the component
// and value interfaces gets extents and value; a check box with the same two gets extents only.
AtspiFieldMask atspiDetailFields(const AtspiNode& node, bool identifiers) {
    AtspiFieldMask fields = identifiers ? fieldBit(AtspiField::identifier) : 0;
    std::string_view role = atspiPlainRole(node);
    if (node.interfaces & AtspiInterface::component) fields |= fieldBit(AtspiField::extents);
    if (node.interfaces & AtspiInterface::action) fields |= fieldBit(AtspiField::actions);
    if ((node.interfaces & AtspiInterface::value) && !isAtspiToggleRole(node.role)) fields |= fieldBit(AtspiField::value);
    // A static text with a name already carries its words there, so its text is left out of the
    // batch.
    if ((node.interfaces & AtspiInterface::text) &&
        (ax::isTextEntryRole(role) || (role == ax::role::staticText && node.name.empty()))) {
        fields |= fieldBit(AtspiField::text);
    }
    if (ax::isTextEntryRole(role)) fields |= fieldBit(AtspiField::attributes);
    if (node.interfaces & AtspiInterface::hyperlink) fields |= fieldBit(AtspiField::url);
    return fields;
}

void AtspiTreeReads::enableAppCaches() {
    // A focus listener is the cheapest: focus changes are rare. The registry answers only after
    // telling every app, so the reply is not waited for.
    bus_.send({atspiRegistryBus, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
               g_variant_new("(s@ass)", "object:state-changed:focused", g_variant_new_strv(nullptr, 0), ""),
               nullptr});
}

void AtspiTreeReads::begin(const std::string& busName, const AtspiTreeCache::DetailFields& detailFields) {
    TreeRead& read = trees_[busName];
    // The first call finds depth 0 and loads; a second finds 1, raises it to 2 and keeps the tree
    // and its deadline.
    if (read.depth++ > 0) return;
    read.deadline = Clock::now() + treeReadBudget;
    read.cache = std::make_unique<AtspiTreeCache>(bus_, busName);
    read.origins.clear();
    read.cache->load(detailFields, std::min(read.deadline, Clock::now() + AtspiBus::callTimeout * 2));
}

void AtspiTreeReads::end(const std::string& busName) {
    auto found = trees_.find(busName);
    if (found == trees_.end()) return;
    if (--found->second.depth <= 0) trees_.erase(found);
}

AtspiTreeReads::TreeRead* AtspiTreeReads::activeRead(const std::string& busName) {
    auto found = trees_.find(busName);
    return found == trees_.end() || !found->second.cache ? nullptr : &found->second;
}

AtspiTreeCache* AtspiTreeReads::activeCache(const std::string& busName) {
    TreeRead* read = activeRead(busName);
    return read ? read->cache.get() : nullptr;
}

std::unordered_map<std::string, std::optional<Point>>* AtspiTreeReads::activeOrigins(const std::string& busName) {
    TreeRead* read = activeRead(busName);
    return read ? &read->origins : nullptr;
}

AtspiNodePtr AtspiTreeReads::node(const AtspiRef& ref, AtspiFieldMask fields) {
    if (TreeRead* read = activeRead(ref.bus)) {
        AtspiNodePtr node = read->cache->node(ref.path);
        // With basic and extents wanted and only basic fetched, the extents bit is left over and
        // causes a fetch; with both fetched the result is 0 and the app is not asked.
        if ((fields & ~node->fetched) != 0) {
            auto deadline = std::min(read->deadline, Clock::now() + AtspiBus::callTimeout);
            fetchAtspiFields(bus_, {node}, fields, deadline);
        }
        return node;
    }
    auto node = std::make_shared<AtspiNode>();
    node->ref = ref;
    fetchAtspiFields(bus_, {node}, fields, Clock::now() + AtspiBus::callTimeout);
    return node;
}

std::vector<AtspiNodePtr> AtspiTreeReads::nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields) {
    std::vector<AtspiNodePtr> nodes;
    if (refs.empty()) return nodes;
    TreeRead* read = activeRead(refs.front().bus);
    for (const auto& ref : refs) {
        AtspiNodePtr node;
        // An object of another app must not enter this cache, which is keyed by path alone, so it
        // gets a node of its own.
        if (read && ref.bus == read->cache->busName()) {
            node = read->cache->node(ref.path);
        } else {
            node = std::make_shared<AtspiNode>();
            node->ref = ref;
        }
        nodes.push_back(node);
    }
    std::vector<AtspiNodePtr> missing;
    for (const auto& node : nodes) {
        if (fields & ~node->fetched) missing.push_back(node);
    }
    if (missing.empty()) return nodes;
    auto deadline = Clock::now() + AtspiBus::callTimeout;
    if (read) deadline = std::min(deadline, read->deadline);
    fetchAtspiFields(bus_, missing, fields, deadline);
    return nodes;
}

}  // namespace tactory
