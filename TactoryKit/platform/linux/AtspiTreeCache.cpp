#include "AtspiTreeCache.h"

#include <algorithm>
#include <unordered_set>

#include "AtspiBus.h"
#include "AtspiWireValues.h"

namespace tactory {
namespace {

constexpr uint32_t stateShowing = 25;  // ATSPI_STATE_SHOWING
constexpr uint32_t stateVisible = 30;  // ATSPI_STATE_VISIBLE

constexpr AtspiFieldMask treeFields = fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent) | fieldBit(AtspiField::children);

bool worthDescending(const AtspiNode& node) {
    // Children of hidden objects are not part of what is on screen; the app object and its
    // windows are always followed. GTK 4 never reports objects as showing, only as visible.
    return node.ref.path == atspiRootPath || !node.parent || node.parent->path == atspiRootPath ||
           node.hasState(stateShowing) || node.hasState(stateVisible);
}

}  // namespace

AtspiNodePtr AtspiTreeCache::find(const std::string& path) const {
    auto found = nodes_.find(path);
    return found == nodes_.end() ? nullptr : found->second;
}

AtspiNodePtr AtspiTreeCache::node(const std::string& path) {
    auto& slot = nodes_[path];
    if (!slot) {
        slot = std::make_shared<AtspiNode>();
        slot->ref = {busName_, path};
    }
    return slot;
}

bool AtspiTreeCache::loadFromAppCache(std::chrono::steady_clock::time_point deadline) {
    std::vector<AtspiWireCall> calls;
    calls.push_back({atspiMethodCall(busName_, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems"),
                     "a((so)(so)(so)iiassusau)"});
    std::vector<AtspiWireReply> replies = bus_.exchange(std::move(calls), deadline);
    if (!replies[0].ok()) return false;

    struct Placement {
        int32_t index;
        std::string path;
    };
    std::unordered_map<std::string, std::vector<Placement>> placements;
    std::unordered_map<std::string, int32_t> childCounts;
    size_t count = 0;
    for (DBusReplyReader items = DBusReplyReader(replies[0].message.get()).inside(); !items.atEnd() && count < maximumNodeCount;
         items.next(), ++count) {
        DBusReplyReader entry = items.inside();
        auto ref = [&entry]() {
            DBusReplyReader pair = entry.inside();
            entry.next();
            std::string bus = pair.string();
            return AtspiRef{std::move(bus), pair.string()};
        };
        AtspiRef self = ref();
        ref();  // the application
        AtspiRef parent = ref();
        int32_t index = entry.int32();
        int32_t childCount = entry.int32();
        uint32_t interfaces = atspiInterfaceBits(entry.inside());
        entry.next();
        std::string name = entry.string();
        uint32_t role = entry.uint32();
        std::string description = entry.string();
        uint64_t states = atspiStateWords(entry.inside());

        AtspiNodePtr node = this->node(self.path);
        node->fetched |= fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent);
        node->role = role;
        node->name = std::move(name);
        node->description = std::move(description);
        node->interfaces = interfaces;
        node->states = states;
        if (parent.isNull()) {
            node->parent.reset();
        } else {
            if (parent.bus == busName_) placements[parent.path].push_back({index, self.path});
            node->parent = std::move(parent);
        }
        childCounts[self.path] = childCount;
    }
    if (count == 0) return false;

    // A node's children are known when the cache holds all of them, each at its own index.
    // Objects that manage many descendants (long lists, tables) are left to the crawl.
    for (auto& [path, list] : placements) {
        if (path == atspiRootPath) continue;
        auto expected = childCounts.find(path);
        if (expected == childCounts.end() || expected->second != int32_t(list.size())) continue;
        std::sort(list.begin(), list.end(), [](const Placement& a, const Placement& b) { return a.index < b.index; });
        bool contiguous = true;
        for (size_t i = 0; i < list.size(); ++i) contiguous = contiguous && list[i].index == int32_t(i);
        if (!contiguous) continue;
        AtspiNodePtr parent = node(path);
        parent->children.clear();
        for (const auto& placement : list) parent->children.push_back({busName_, placement.path});
        parent->fetched |= fieldBit(AtspiField::children);
    }
    // The app object's own entry is not trusted for its children (GTK 4 reports none there).
    for (auto& [path, childCount] : childCounts) {
        if (childCount == 0 && path != atspiRootPath && !placements.count(path)) {
            AtspiNodePtr leaf = node(path);
            leaf->children.clear();
            leaf->fetched |= fieldBit(AtspiField::children);
        }
    }
    return true;
}

void AtspiTreeCache::crawl(std::chrono::steady_clock::time_point deadline) {
    // Level by level: every node of a level asks for its facts and children in one batch.
    std::vector<AtspiNodePtr> level;
    for (auto& [path, node] : nodes_) {
        if (!node->has(AtspiField::children) && (!node->has(AtspiField::basic) || worthDescending(*node))) level.push_back(node);
    }
    if (nodes_.empty()) level.push_back(node(atspiRootPath));
    while (!level.empty() && std::chrono::steady_clock::now() < deadline && nodes_.size() < maximumNodeCount) {
        fetchAtspiFields(bus_, level, treeFields, deadline);
        std::vector<AtspiNodePtr> next;
        std::unordered_set<const AtspiNode*> queued;
        for (const auto& node : level) {
            if (!worthDescending(*node)) continue;
            for (const auto& child : node->children) {
                if (child.bus != busName_ || nodes_.size() >= maximumNodeCount) continue;
                bool known = nodes_.count(child.path) > 0;
                AtspiNodePtr childNode = this->node(child.path);
                if (!childNode->has(AtspiField::parent)) {
                    childNode->parent = node->ref;
                    childNode->fetched |= fieldBit(AtspiField::parent);
                }
                if ((!known || !childNode->has(AtspiField::children)) && queued.insert(childNode.get()).second) {
                    next.push_back(childNode);
                }
            }
        }
        // Nodes seen before on this level's way down are not asked again.
        std::erase_if(next, [](const AtspiNodePtr& n) { return n->has(AtspiField::children) && n->has(AtspiField::basic); });
        level = std::move(next);
    }
}

void AtspiTreeCache::load(const DetailFields& detailFields, std::chrono::steady_clock::time_point deadline) {
    bool fromCache = loadFromAppCache(deadline);
    if (bus_.isUnresponsive(busName_)) return;
    source_ = fromCache ? "cache" : "crawl";
    crawl(deadline);

    // The details of every node the walk visits, all in one batch: the showing ones and the
    // children of those (a hidden child is still visited, and read one call at a time otherwise).
    // Each node asks only for what its interfaces and role make worth reading.
    std::vector<std::pair<AtspiFieldMask, AtspiNodePtr>> wanted;
    auto visited = [this](const AtspiNode& node) {
        if (worthDescending(node)) return true;
        AtspiNodePtr parent = node.parent && node.parent->bus == busName_ ? find(node.parent->path) : nullptr;
        return parent && worthDescending(*parent);
    };
    for (auto& [path, node] : nodes_) {
        if (!node->has(AtspiField::basic) || !visited(*node)) continue;
        AtspiFieldMask fields = detailFields(*node);
        if (fields) wanted.emplace_back(fields, node);
    }
    // One batch for all: a node's unwanted groups are marked fetched for the batch's duration so
    // that it skips them, and unmarked afterwards so that they stay fetchable on demand.
    constexpr AtspiFieldMask everyField = (1u << uint32_t(AtspiField::count)) - 1;
    AtspiFieldMask all = 0;
    std::vector<AtspiNodePtr> nodes;
    std::vector<AtspiFieldMask> skipped;
    nodes.reserve(wanted.size());
    for (auto& [fields, node] : wanted) {
        all |= fields;
        AtspiFieldMask skip = everyField & ~fields & ~node->fetched;
        node->fetched |= skip;
        skipped.push_back(skip);
        nodes.push_back(node);
    }
    fetchAtspiFields(bus_, nodes, all, deadline);
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->fetched &= ~skipped[i];
}

}  // namespace tactory
