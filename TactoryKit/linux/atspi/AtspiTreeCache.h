#pragma once

// One app's accessibility tree read in bulk for one snapshot walk: the app's cache of objects
// (org.a11y.atspi.Cache.GetItems, one call for the whole tree) or, for apps without one, a crawl
// that asks for a whole level of the tree at a time; then the details (extents, actions, values,
// texts) of every object the walk can reach, in one pipelined batch. The walk reaches an object
// through a chain of objects it goes into, from the app object down: what lies under a hidden
// ancestor (another notebook page, a closed menu) is neither crawled nor detailed. Reads of the
// walk are answered from here; what is missing is fetched on demand and kept until the walk ends.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AtspiNode.h"

namespace tactory {

class AtspiBus;

class AtspiTreeCache {
public:
    // What the walk does, as the accessibility service decides it.
    struct Walk {
        // Whether the walk goes from `parent` into `child`, both with their basic facts.
        std::function<bool(const AtspiNode& parent, const AtspiNode& child)> entersChild;
        // Which detail groups the walk will want of a node it reaches; `textsOnly` when it reads no
        // more than the node's texts (below a folded row).
        std::function<AtspiFieldMask(const AtspiNode& node, bool textsOnly)> detailFields;
        // Whether an object's ChildCount says how many children it lists (GTK 3, where both come
        // from ATK): the crawl then asks for the children of an object only when it has some.
        bool childCountsHold = false;
        // Whether the app's own cache may be asked for the whole tree: not for toolkits whose
        // cache holds what is not shown (Gecko keeps every tab's page in it) or apps whose cache
        // answered slowly before.
        bool useAppCache = true;
        // Whether names may come a moment after the first question (Gecko sends a page's names
        // from its content process once asked): a page whose name is empty is asked again.
        bool namesComeLate = false;
        // What an earlier probe of the top of the app's windows found, while it still holds (see
        // AtspiTopProbeMemory): the read then does not probe again.
        std::optional<bool> manyChildrenNearTop;
    };

    // Every window of the app and every shown object below, without details: for searches of the
    // whole tree (the focused object, key bindings).
    static Walk everyShownObject();

    AtspiTreeCache(AtspiBus& bus, std::string busName) : bus_(bus), busName_(std::move(busName)) {}

    // Reads the whole tree, waiting at most until `deadline`. An app that does not answer leaves
    // the cache empty; the reads of the walk then fail fast as the bus marks the app unresponsive.
    void load(const Walk& walk, std::chrono::steady_clock::time_point deadline);

    // The node for an object of this app, created empty when the tree read did not reach it.
    AtspiNodePtr node(const std::string& path);
    AtspiNodePtr find(const std::string& path) const;

    void forEach(const std::function<void(const AtspiNode&)>& visit) const {
        for (const auto& [path, node] : nodes_) visit(*node);
    }

    const std::string& busName() const { return busName_; }
    size_t size() const { return nodes_.size(); }
    // How the tree was read, for benchmarks and diagnostics: "cache", "crawl" or "none".
    const char* source() const { return source_; }
    // Whether asking the app's cache took long enough that the next read should crawl instead.
    bool appCacheWasSlow() const { return appCacheSlow_; }
    // What this read's probe of the top of the windows found, when it probed and every object it
    // asked answered; and the objects it read or listed.
    std::optional<bool> probedManyChildrenNearTop() const { return probeAnswer_; }
    const std::vector<std::string>& probedPaths() const { return probedPaths_; }

    // Most objects one tree read fetches.
    static constexpr size_t maximumNodeCount = 20000;

private:
    bool loadFromAppCache(std::chrono::steady_clock::time_point deadline);
    // Whether an object near the top of the walk has more children than one list holds: the app's
    // cache then costs the app time in proportion to their square (GTK 3 with 10,000 labels takes
    // seconds) and holds all of them; the crawl reads those on screen instead.
    bool manyChildrenNearTop(const Walk& walk, std::chrono::steady_clock::time_point deadline);
    void crawl(const Walk& walk, std::chrono::steady_clock::time_point deadline);
    void crawlOnce(const Walk& walk, std::chrono::steady_clock::time_point deadline);
    // Asks again, a moment later, for the facts of the reachable objects without a name when a
    // page among them has none yet.
    void askLateNames(const Walk& walk, std::chrono::steady_clock::time_point deadline);
    // A node the walk can reach, and whether it reads no more than its texts.
    struct Reached {
        AtspiNodePtr node;
        bool textsOnly = false;
    };
    // The nodes the walk can reach from the app object as far as the tree is known. Where a node's
    // children are not read yet, the nodes that name it as their parent stand in for them; a
    // child whose facts are not read (or could not be) counts as reached.
    std::vector<Reached> reachable(const Walk& walk) const;

    AtspiBus& bus_;
    std::string busName_;
    std::unordered_map<std::string, AtspiNodePtr> nodes_;
    const char* source_ = "none";
    bool appCacheSlow_ = false;
    std::optional<bool> probeAnswer_;
    std::vector<std::string> probedPaths_;
};

}  // namespace tactory
