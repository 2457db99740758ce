#include "AtspiTreeCache.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "AtspiBus.h"
#include "AtspiNodeFacts.h"
#include "AtspiVisibleChildren.h"
#include "AtspiWireValues.h"

namespace tactory {
namespace {

constexpr AtspiFieldMask treeFields = fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent) | fieldBit(AtspiField::children);

}  // namespace

AtspiTreeCache::Walk AtspiTreeCache::everyShownObject() {
    return {[](const AtspiNode& parent, const AtspiNode& child) { return parent.ref.path == atspiRootPath || isAtspiShowing(child); },
            [](const AtspiNode&, bool) { return AtspiFieldMask(0); }, false, true, false, std::nullopt};
}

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
        node->childCount = childCount;
        if (parent.isNull()) {
            node->parent.reset();
        } else {
            if (parent.bus == busName_) placements[parent.path].push_back({index, self.path});
            node->parent = std::move(parent);
        }
        childCounts[self.path] = childCount;
    }
    if (count == 0) return false;

    // The cache says -1 for objects that manage their descendants; the objects themselves say how
    // many they hold now (a word processor's document: the paragraphs on screen; a sheet: all cells).
    std::vector<AtspiWireCall> counts;
    std::vector<AtspiNodePtr> uncounted;
    for (auto& [path, childCount] : childCounts) {
        if (childCount >= 0 || path == atspiRootPath) continue;
        AtspiNodePtr managing = node(path);
        DBusMessagePtr message = atspiMethodCall(busName_, path, "org.freedesktop.DBus.Properties", "Get");
        const char* interface = "org.a11y.atspi.Accessible";
        const char* property = "ChildCount";
        if (message) dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        counts.push_back({std::move(message), "v"});
        uncounted.push_back(managing);
    }
    std::vector<AtspiWireReply> answers = bus_.exchange(std::move(counts), deadline);
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].ok()) continue;
        DBusReplyReader value = DBusReplyReader(answers[i].message.get()).inside();
        if (value.type() == DBUS_TYPE_INT32) uncounted[i]->childCount = value.int32();
    }

    // A node's children are known when the cache holds all of them, each at its own index.
    // Objects that manage many descendants (long lists, tables) are left to the crawl.
    for (auto& [path, list] : placements) {
        if (path == atspiRootPath) continue;
        // Objects with more children than one list holds read only those on screen (the crawl).
        if (list.size() > size_t(atspiChildListLimit)) continue;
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

std::vector<AtspiTreeCache::Reached> AtspiTreeCache::reachable(const Walk& walk) const {
    std::unordered_map<std::string, std::vector<AtspiNodePtr>> named;
    for (const auto& [path, node] : nodes_) {
        if (node->parent && node->parent->bus == busName_) named[node->parent->path].push_back(node);
    }
    std::vector<Reached> reached;
    AtspiNodePtr root = find(atspiRootPath);
    if (!root) return reached;
    std::unordered_set<const AtspiNode*> seen{root.get()};
    reached.push_back({root, false});
    for (size_t next = 0; next < reached.size(); ++next) {
        const AtspiNodePtr node = reached[next].node;
        bool known = node->has(AtspiField::basic) && node->error(AtspiField::basic) == AXError::success;
        if (node->has(AtspiField::basic) && !known) continue;
        bool textsOnly = reached[next].textsOnly || (known && isAtspiFoldedRow(*node));
        auto enter = [&](const AtspiNodePtr& child) {
            if (!child || seen.count(child.get())) return;
            bool childKnown = child->has(AtspiField::basic) && child->error(AtspiField::basic) == AXError::success;
            if (childKnown && !walk.entersChild(*node, *child)) return;
            seen.insert(child.get());
            reached.push_back({child, textsOnly});
        };
        if (node->has(AtspiField::children)) {
            for (const auto& child : node->children) {
                if (child.bus == busName_) enter(find(child.path));
            }
        } else if (auto found = named.find(node->ref.path); found != named.end()) {
            for (const auto& child : found->second) enter(child);
        }
    }
    return reached;
}

void AtspiTreeCache::crawl(const Walk& walk, std::chrono::steady_clock::time_point deadline) {
    // Objects with too many children to list get those on screen read between conversations; the
    // walk then goes on into them. A few rounds at most: each finds the big objects one level down.
    for (int round = 0; round < 4; ++round) {
        crawlOnce(walk, deadline);
        std::vector<AtspiNode*> many;
        for (auto& [node, textsOnly] : reachable(walk)) {
            if (node->childWindowPending) many.push_back(node.get());
        }
        if (many.empty() || std::chrono::steady_clock::now() >= deadline) return;
        readAtspiVisibleChildren(bus_, many, deadline);
        for (AtspiNode* parent : many) {
            for (const auto& child : parent->children) {
                AtspiNodePtr childNode = node(child.path);
                if (childNode->has(AtspiField::parent)) continue;
                childNode->parent = parent->ref;
                childNode->fetched |= fieldBit(AtspiField::parent);
            }
        }
    }
}

void AtspiTreeCache::crawlOnce(const Walk& walk, std::chrono::steady_clock::time_point deadline) {
    // One conversation with the app: every reachable node whose facts or children are missing asks
    // for them, and as the answers of a node come in, the children the walk goes into ask for
    // theirs at once, with no wait for the rest of the level.
    if (nodes_.empty()) node(atspiRootPath);
    AtspiFieldCalls fetch(bus_);
    std::vector<AtspiWireCall> first;
    for (auto& [node, textsOnly] : reachable(walk)) {
        if (!node->has(AtspiField::children) || !node->has(AtspiField::basic)) fetch.add(*node, treeFields, first);
    }
    // Where child counts hold, an object is asked for its children once its facts say it has some.
    AtspiFieldMask asked = walk.childCountsHold ? treeFields & ~fieldBit(AtspiField::children) : treeFields;
    std::unordered_set<const AtspiNode*> followed;
    // From a node whose facts and children are known, down through the children the walk goes
    // into, as far as they are known too; the others ask for what they miss.
    auto follow = [&](AtspiNode& from, std::vector<AtspiWireCall>& more) {
        std::vector<AtspiNode*> stack{&from};
        while (!stack.empty()) {
            AtspiNode* node = stack.back();
            stack.pop_back();
            if (!followed.insert(node).second) continue;
            for (const auto& child : node->children) {
                if (child.bus != busName_ || (nodes_.size() >= maximumNodeCount && !find(child.path))) continue;
                AtspiNodePtr childNode = this->node(child.path);
                if (!childNode->has(AtspiField::parent)) {
                    childNode->parent = node->ref;
                    childNode->fetched |= fieldBit(AtspiField::parent);
                }
                bool known = childNode->has(AtspiField::basic);
                if (known && childNode->error(AtspiField::basic) != AXError::success) continue;
                if (known && !walk.entersChild(*node, *childNode)) continue;
                if ((!known || !childNode->has(AtspiField::children)) && fetch.add(*childNode, asked, more) > 0) continue;
                stack.push_back(childNode.get());
            }
        }
    };
    bus_.converse(std::move(first), [&](size_t index, AtspiWireReply reply, std::vector<AtspiWireCall>& more) {
        AtspiNode* node = fetch.answer(index, reply);
        if (!node || node->error(AtspiField::basic) != AXError::success) return;
        // A node asked for its facts is followed once they show that the walk goes into it.
        AtspiNodePtr parent = node->parent && node->parent->bus == busName_ ? find(node->parent->path) : nullptr;
        if (node->ref.path != atspiRootPath && parent && parent->has(AtspiField::basic) && !walk.entersChild(*parent, *node)) return;
        if (!node->has(AtspiField::children)) {
            if (node->childCount == 0 && node->ref.path != atspiRootPath) {
                node->children.clear();
                node->fetched |= fieldBit(AtspiField::children);
            } else if (fetch.add(*node, fieldBit(AtspiField::children), more) > 0) {
                return;
            }
        }
        follow(*node, more);
    }, deadline);
}

bool AtspiTreeCache::manyChildrenNearTop(const Walk& walk, std::chrono::steady_clock::time_point deadline) {
    // Level by level from the app object, at most `budget` objects: their basic facts say how many
    // children each has, and those with a few are asked for them.
    constexpr size_t budget = 64;
    std::vector<AtspiNodePtr> level{node(atspiRootPath)};
    probedPaths_ = {atspiRootPath};
    size_t seen = 0;
    for (int depth = 0; depth < 8 && !level.empty() && seen < budget; ++depth) {
        fetchAtspiFields(bus_, level, fieldBit(AtspiField::basic), deadline);
        std::vector<AtspiNodePtr> parents;
        for (const auto& n : level) {
            if (n->error(AtspiField::basic) != AXError::success) continue;
            if (n->ref.path != atspiRootPath && n->hasTooManyChildren()) return true;
            if (n->childCount != 0 || n->ref.path == atspiRootPath) parents.push_back(n);
        }
        seen += level.size();
        if (parents.empty()) break;
        fetchAtspiFields(bus_, parents, fieldBit(AtspiField::children), deadline);
        std::vector<AtspiNodePtr> next;
        for (const auto& parent : parents) {
            for (const auto& child : parent->children) {
                if (child.bus != busName_ || seen + next.size() >= budget) continue;
                AtspiNodePtr childNode = node(child.path);
                childNode->parent = parent->ref;
                childNode->fetched |= fieldBit(AtspiField::parent);
                probedPaths_.push_back(child.path);
                next.push_back(childNode);
            }
        }
        // Only what the walk goes into: the basic facts of the next level are fetched first.
        fetchAtspiFields(bus_, next, fieldBit(AtspiField::basic), deadline);
        level.clear();
        for (const auto& childNode : next) {
            AtspiNodePtr parent = find(childNode->parent->path);
            if (childNode->error(AtspiField::basic) == AXError::success && parent && walk.entersChild(*parent, *childNode)) {
                level.push_back(childNode);
            }
        }
    }
    return false;
}

void AtspiTreeCache::askLateNames(const Walk& walk, std::chrono::steady_clock::time_point deadline) {
    std::vector<AtspiNodePtr> unnamed;
    bool pageUnnamed = false;
    for (auto& [node, textsOnly] : reachable(walk)) {
        if (!node->has(AtspiField::basic) || node->error(AtspiField::basic) != AXError::success || !node->name.empty()) continue;
        pageUnnamed = pageUnnamed || node->role == ATSPI_ROLE_DOCUMENT_WEB;
        unnamed.push_back(node);
    }
    if (!pageUnnamed) return;
    constexpr auto lateNamesWait = std::chrono::milliseconds(100);
    if (std::chrono::steady_clock::now() + lateNamesWait * 2 >= deadline) return;
    std::this_thread::sleep_for(lateNamesWait);
    for (const auto& node : unnamed) node->fetched &= ~fieldBit(AtspiField::basic);
    fetchAtspiFields(bus_, unnamed, fieldBit(AtspiField::basic), deadline);
}

void AtspiTreeCache::load(const Walk& walk, std::chrono::steady_clock::time_point deadline) {
    bool fromCache = false;
    bool many = false;
    if (walk.useAppCache) {
        if (walk.manyChildrenNearTop) {
            many = *walk.manyChildrenNearTop;
        } else {
            many = manyChildrenNearTop(walk, deadline);
            bool answered = true;
            for (const auto& path : probedPaths_) {
                AtspiNodePtr probed = find(path);
                if (!probed) continue;
                for (AXError error : probed->errors) answered = answered && error != AXError::cannotComplete;
            }
            if (answered) probeAnswer_ = many;
        }
    }
    if (walk.useAppCache && !many && !bus_.isUnresponsive(busName_)) {
        auto started = std::chrono::steady_clock::now();
        fromCache = loadFromAppCache(deadline);
        appCacheSlow_ = std::chrono::steady_clock::now() - started > std::chrono::milliseconds(500);
    }
    if (bus_.isUnresponsive(busName_)) return;
    source_ = fromCache ? "cache" : "crawl";
    crawl(walk, deadline);
    if (walk.namesComeLate) askLateNames(walk, deadline);

    // The details of every node the walk can reach, all in one batch; each node asks only for what
    // its interfaces and role make worth reading.
    std::vector<std::pair<AtspiFieldMask, AtspiNodePtr>> wanted;
    for (auto& [node, textsOnly] : reachable(walk)) {
        if (!node->has(AtspiField::basic) || node->error(AtspiField::basic) != AXError::success) continue;
        AtspiFieldMask fields = walk.detailFields(*node, textsOnly);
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
