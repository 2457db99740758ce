#include "AtspiTreeReads.h"

#include <algorithm>
#include <unordered_set>

#include "AccessibilityVocabulary.h"
#include "AtspiBus.h"
#include "AtspiNodeFacts.h"
#include "AtspiRoleMapping.h"
#include "AtspiVisibleChildren.h"

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

// The longest one tree read may take in all; reads past it fail at once.
constexpr std::chrono::milliseconds treeReadBudget{5000};

// An object's key among the facts read moments ago.
std::string recentKey(const AtspiRef& ref) { return ref.bus + '\n' + ref.path; }

}  // namespace

AtspiFieldMask atspiDetailFields(const AtspiNode& node, bool textsOnly, bool identifiers) {
    AtspiFieldMask fields = identifiers ? fieldBit(AtspiField::identifier) : 0;
    std::string_view role = atspiPlainRole(node);
    if (node.interfaces & AtspiInterface::component) fields |= fieldBit(AtspiField::extents);
    if (node.interfaces & AtspiInterface::action) fields |= fieldBit(AtspiField::actions);
    if (atspiReadsCurrentValue(node)) fields |= fieldBit(AtspiField::value);
    if (atspiReadsText(node) && (role != ax::role::staticText || node.name.empty())) fields |= fieldBit(AtspiField::text);
    if (ax::isTextEntryRole(role)) fields |= fieldBit(AtspiField::attributes);
    // Gecko gives every object of a page the Hyperlink interface; only links have a target.
    if ((node.interfaces & AtspiInterface::hyperlink) && role == ax::role::link) fields |= fieldBit(AtspiField::url);
    if (textsOnly) fields &= fieldBit(AtspiField::value) | fieldBit(AtspiField::text);
    return fields;
}

void AtspiTreeReads::enableAppCaches() {
    // The registry answers only after telling every app, so the replies are not waited for.
    for (const char* events : {"object:", "window:"}) {
        bus_.send({atspiRegistryBus, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
                   {std::string(events), std::vector<std::string>{}, std::string()}, nullptr});
    }
}

void AtspiTreeReads::begin(const std::string& busName, const AtspiTreeCache::Walk& walk) {
    TreeRead& read = trees_[busName];
    if (read.depth++ > 0) return;
    read.deadline = Clock::now() + treeReadBudget;
    read.origins.clear();
    auto loadDeadline = std::min(read.deadline, Clock::now() + AtspiBus::callTimeout * 2);
    read.cache = takeKeptTree(busName, loadDeadline);
    if (read.cache) return;
    bus_.readEvents();
    eventsAtBegin_[busName] = bus_.eventCount();
    readAt_[busName] = Clock::now();
    read.cache = std::make_unique<AtspiTreeCache>(bus_, busName);
    AtspiTreeCache::Walk effective = walk;
    if (slowAppCaches_.count(busName)) effective.useAppCache = false;
    uint64_t eventsBefore = eventsAtBegin_[busName];
    if (effective.useAppCache) {
        effective.manyChildrenNearTop = topProbes_.recall(
            busName, [&](const std::vector<std::string>& paths) { return bus_.lastStructureEventOf(busName, paths); }, Clock::now());
    }
    auto probedAt = Clock::now();
    read.cache->load(effective, loadDeadline);
    if (read.cache->appCacheWasSlow()) slowAppCaches_.insert(busName);
    if (auto answer = read.cache->probedManyChildrenNearTop()) {
        topProbes_.remember(busName, {*answer, read.cache->probedPaths(), eventsBefore, probedAt});
    }
}

std::vector<std::string> AtspiTreeReads::notes(const std::string& busName) {
    TreeRead* read = activeRead(busName);
    if (!read) return {};
    std::vector<const AtspiNode*> cut;
    size_t unanswered = 0;
    read->cache->forEach([&](const AtspiNode& node) {
        if (node.childWindow) {
            const AtspiChildWindow& window = *node.childWindow;
            bool whole = window.table ? window.firstRow == 0 && window.lastRow == window.rows - 1 && window.firstColumn == 0 &&
                                            window.lastColumn == window.columns - 1
                                      : window.first == 0 && window.last == window.total - 1;
            if (!whole) cut.push_back(&node);
        }
        if (std::find(node.errors.begin(), node.errors.end(), AXError::cannotComplete) != node.errors.end()) ++unanswered;
    });
    // In the order the app made the objects, which is mostly the order of the tree.
    std::sort(cut.begin(), cut.end(), [](const AtspiNode* a, const AtspiNode* b) {
        return a->ref.path.size() != b->ref.path.size() ? a->ref.path.size() < b->ref.path.size() : a->ref.path < b->ref.path;
    });
    std::vector<std::string> notes;
    for (const AtspiNode* node : cut) {
        std::string label = "The " + atspiLocalizedRoleName(node->role);
        if (!node->name.empty()) label += " \"" + node->name + "\"";
        notes.push_back(atspiChildWindowNote(label, *node->childWindow));
    }
    if (std::string_view(read->cache->source()) == "none") {
        notes.push_back("The app did not answer the read of its tree in time, so the tree above is incomplete; run get_app_state again once it answers.");
    } else if (unanswered > 0) {
        notes.push_back(std::to_string(unanswered) + " of the app's objects did not answer in time, so what they hold is missing above.");
    }
    if (Clock::now() >= read->deadline) {
        notes.push_back("The read of the tree stopped after " + std::to_string(treeReadBudget.count() / 1000) +
                        " s, so what it had not reached is missing above.");
    }
    return notes;
}

void AtspiTreeReads::end(const std::string& busName) {
    auto found = trees_.find(busName);
    if (found == trees_.end()) return;
    if (--found->second.depth > 0) return;
    std::unique_ptr<AtspiTreeCache> cache = std::move(found->second.cache);
    trees_.erase(found);
    if (!cache || std::string_view(cache->source()) == "none") return;
    KeptTree kept;
    kept.readAt = readAt_[busName];
    kept.eventsBefore = eventsAtBegin_[busName];
    cache->forEach([&](const AtspiNode& node) {
        if (node.parent && node.parent->path == atspiRootPath && node.has(AtspiField::extents)) {
            kept.windowFrames.emplace_back(node.ref, node.extents);
        }
    });
    std::sort(kept.windowFrames.begin(), kept.windowFrames.end(),
              [](const auto& a, const auto& b) { return a.first.path < b.first.path; });
    kept.cache = std::move(cache);
    kept_[busName] = std::move(kept);
}

std::vector<std::pair<AtspiRef, std::optional<Rect>>> AtspiTreeReads::windowFrames(
    const std::vector<std::pair<AtspiRef, std::optional<Rect>>>& windows, const AtspiTreeCache& cache,
    std::chrono::steady_clock::time_point deadline) {
    std::vector<AtspiNodePtr> fresh;
    for (const auto& [ref, frame] : windows) {
        AtspiNodePtr known = cache.find(ref.path);
        auto node = std::make_shared<AtspiNode>();
        node->ref = ref;
        node->interfaces = known ? known->interfaces : 0;
        node->fetched = fieldBit(AtspiField::basic);
        fresh.push_back(node);
    }
    fetchAtspiFields(bus_, fresh, fieldBit(AtspiField::extents), deadline);
    std::vector<std::pair<AtspiRef, std::optional<Rect>>> frames;
    for (const auto& node : fresh) {
        if (node->error(AtspiField::extents) != AXError::success) return {};
        frames.emplace_back(node->ref, node->extents);
    }
    return frames;
}

std::unique_ptr<AtspiTreeCache> AtspiTreeReads::takeKeptTree(const std::string& busName,
                                                             std::chrono::steady_clock::time_point deadline) {
    auto found = kept_.find(busName);
    if (found == kept_.end()) return nullptr;
    KeptTree kept = std::move(found->second);
    kept_.erase(found);
    if (Clock::now() - kept.readAt > keptFor || kept.windowFrames.empty()) return nullptr;
    // The app answers after sending the events of what changed before: they are read with the
    // frames, so that the count below includes them.
    bus_.readEvents();
    if (bus_.lastEventOf(busName) > kept.eventsBefore) return nullptr;
    if (windowFrames(kept.windowFrames, *kept.cache, deadline) != kept.windowFrames) return nullptr;
    if (bus_.lastEventOf(busName) > kept.eventsBefore) return nullptr;
    eventsAtBegin_[busName] = kept.eventsBefore;
    readAt_[busName] = kept.readAt;
    return std::move(kept.cache);
}

AtspiTreeReads::TreeRead* AtspiTreeReads::activeRead(const std::string& busName) {
    auto found = trees_.find(busName);
    return found == trees_.end() || !found->second.cache ? nullptr : &found->second;
}

AtspiTreeCache* AtspiTreeReads::activeCache(const std::string& busName) {
    TreeRead* read = activeRead(busName);
    return read ? read->cache.get() : nullptr;
}

const AtspiTreeCache* AtspiTreeReads::latestTree(const std::string& busName) const {
    if (auto active = trees_.find(busName); active != trees_.end() && active->second.cache) return active->second.cache.get();
    auto kept = kept_.find(busName);
    if (kept == kept_.end() || !kept->second.cache || Clock::now() - kept->second.readAt > keptFor) return nullptr;
    return kept->second.cache.get();
}

std::unordered_map<std::string, std::optional<Point>>* AtspiTreeReads::activeOrigins(const std::string& busName) {
    TreeRead* read = activeRead(busName);
    return read ? &read->origins : nullptr;
}

void AtspiTreeReads::beginRecentReads() {
    // The app's events so far, so that a kept node it has changed since is not taken.
    bus_.readEvents();
    auto now = Clock::now();
    for (auto entry = recent_.begin(); entry != recent_.end();) {
        entry = now - entry->second.fetchedAt > recentFor ? recent_.erase(entry) : std::next(entry);
    }
}

AtspiNodePtr AtspiTreeReads::recentOrNewNode(const AtspiRef& ref) {
    std::string key = recentKey(ref);
    uint64_t lastEvent = bus_.lastEventOf(ref.bus);
    auto found = recent_.find(key);
    if (found != recent_.end() && lastEvent <= found->second.lastEventBefore) {
        // Where it is on screen is asked afresh: a window can move without an event.
        found->second.node->fetched &= ~fieldBit(AtspiField::extents);
        return found->second.node;
    }
    auto node = std::make_shared<AtspiNode>();
    node->ref = ref;
    recent_[key] = {node, Clock::now(), lastEvent};
    return node;
}

void AtspiTreeReads::forgetUnanswered(const AtspiNodePtr& node) {
    for (AXError error : node->errors) {
        if (error != AXError::cannotComplete) continue;
        recent_.erase(recentKey(node->ref));
        return;
    }
}

AtspiNodePtr AtspiTreeReads::node(const AtspiRef& ref, AtspiFieldMask fields) {
    if (TreeRead* read = activeRead(ref.bus)) {
        AtspiNodePtr node = read->cache->node(ref.path);
        if ((fields & ~node->fetched) != 0) {
            auto deadline = std::min(read->deadline, Clock::now() + AtspiBus::callTimeout);
            fetchAtspiFields(bus_, {node}, fields, deadline);
        }
        return node;
    }
    beginRecentReads();
    AtspiNodePtr node = recentOrNewNode(ref);
    if ((fields & ~node->fetched) != 0) {
        fetchAtspiFields(bus_, {node}, fields, Clock::now() + AtspiBus::callTimeout);
        forgetUnanswered(node);
    }
    return node;
}

void AtspiTreeReads::forgetRecent(const AtspiRef& ref) { recent_.erase(recentKey(ref)); }

std::vector<AtspiNodePtr> AtspiTreeReads::nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields) {
    return nodes(refs, fields, AtspiBus::callTimeout, true);
}

std::vector<AtspiNodePtr> AtspiTreeReads::nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields,
                                                std::chrono::milliseconds bound, bool blameSlowApps) {
    std::vector<AtspiNodePtr> nodes;
    if (refs.empty()) return nodes;
    TreeRead* read = activeRead(refs.front().bus);
    beginRecentReads();
    for (const auto& ref : refs) {
        if (read && ref.bus == read->cache->busName()) {
            nodes.push_back(read->cache->node(ref.path));
        } else if (!activeRead(ref.bus)) {
            nodes.push_back(recentOrNewNode(ref));
        } else {
            auto node = std::make_shared<AtspiNode>();
            node->ref = ref;
            nodes.push_back(node);
        }
    }
    std::vector<AtspiNodePtr> missing;
    std::unordered_set<const AtspiNode*> listed;
    for (const auto& node : nodes) {
        // An object listed twice is one kept node, fetched once.
        if ((fields & ~node->fetched) && listed.insert(node.get()).second) missing.push_back(node);
    }
    if (missing.empty()) return nodes;
    auto deadline = Clock::now() + bound;
    if (read) deadline = std::min(deadline, read->deadline);
    fetchAtspiFields(bus_, missing, fields, deadline, blameSlowApps);
    for (const auto& node : missing) forgetUnanswered(node);
    return nodes;
}

}  // namespace tactory
