#pragma once

// Where the Linux backend gets the facts of an object: between the start and the end of a tree read
// of its app, from that read's bulk fetch (kept and completed on demand); otherwise from the app,
// one object at a time, or from such a fetch made moments before (see `recentFor`). Every fetch is
// bounded by the call time bound and, during a tree read, by the read's own budget.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "AtspiNode.h"
#include "AtspiTopProbeMemory.h"
#include "AtspiTreeCache.h"
#include "Geometry.h"

namespace tactory {

class AtspiBus;

// The detail groups a tree read fetches in bulk for a node: what the walk will read of it; with
// `textsOnly`, what its texts need. `identifiers`: whether the app publishes accessible ids worth
// asking for.
AtspiFieldMask atspiDetailFields(const AtspiNode& node, bool textsOnly, bool identifiers);

class AtspiTreeReads {
public:
    explicit AtspiTreeReads(AtspiBus& bus) : bus_(bus) {}

    // Asks the apps for their change events (AT-SPI object and window events), which also makes
    // GTK 3 apps publish their object cache: at-spi2-atk starts it only once some client listens
    // for events. Not waited for.
    void enableAppCaches();

    // Starts (or nests) a tree read of the app on `busName`, fetching in bulk the part of its tree
    // that `walk` reaches.
    void begin(const std::string& busName, const AtspiTreeCache::Walk& walk);
    void end(const std::string& busName);
    // How long the tree of one read is kept for the next read of the same app, which takes it as
    // it is when the app has sent no change event since it was read and its windows are where
    // they were: a repeated read of an unchanged app asks it almost nothing. A call of this
    // process that may change the app (an action, a written value) counts as its event.
    static constexpr std::chrono::seconds keptFor{30};

    // The tree read of the app, when one is active.
    AtspiTreeCache* activeCache(const std::string& busName);
    // The tree the latest read of the app built: the active read's, else the one kept from the
    // last read (within `keptFor`); null when there is none. For what a read saw (frames, what is
    // shown), not for facts that must be current.
    const AtspiTreeCache* latestTree(const std::string& busName) const;
    // What the active tree read of the app left out or could not read, one sentence each: the
    // parts of objects with too many children that were not read, objects that did not answer,
    // a read cut by its budget.
    std::vector<std::string> notes(const std::string& busName);
    // The window origins found during the active tree read of the app, by top-level path; absent
    // when no tree read is active.
    std::unordered_map<std::string, std::optional<Point>>* activeOrigins(const std::string& busName);

    // How long the facts of an object fetched outside a tree read answer the reads that follow,
    // while its app sends no change event: the steps before a tree read (which window, whether it
    // is minimized, its title) ask the same few objects several times within milliseconds. Where
    // an object is on screen is always asked afresh.
    static constexpr std::chrono::milliseconds recentFor{250};

    // The node of an object with at least the groups of `fields` fetched.
    AtspiNodePtr node(const AtspiRef& ref, AtspiFieldMask fields);
    // The nodes of objects, fetched in one batch within the call time bound.
    std::vector<AtspiNodePtr> nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields);
    // The same within `bound`; with `blameSlowApps` false, an app that does not answer in time is
    // not marked as hung (for short searches across all apps).
    std::vector<AtspiNodePtr> nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields,
                                    std::chrono::milliseconds bound, bool blameSlowApps);
    // Lets the next read of the object ask its app, not take the facts fetched moments ago.
    void forgetRecent(const AtspiRef& ref);

    AtspiBus& bus() { return bus_; }

private:
    struct TreeRead {
        int depth = 0;
        std::chrono::steady_clock::time_point deadline;
        std::unique_ptr<AtspiTreeCache> cache;
        std::unordered_map<std::string, std::optional<Point>> origins;
    };
    // The tree of a finished read: when it was read, the app's event count before the read began,
    // and the frames of the app's windows then.
    struct KeptTree {
        std::unique_ptr<AtspiTreeCache> cache;
        std::chrono::steady_clock::time_point readAt;
        uint64_t eventsBefore = 0;
        std::vector<std::pair<AtspiRef, std::optional<Rect>>> windowFrames;
    };
    TreeRead* activeRead(const std::string& busName);
    // The kept tree of the app when it is still the app's tree, taken out of the keep.
    std::unique_ptr<AtspiTreeCache> takeKeptTree(const std::string& busName, std::chrono::steady_clock::time_point deadline);
    // The frames of those windows, asked afresh; empty when one cannot be read.
    std::vector<std::pair<AtspiRef, std::optional<Rect>>> windowFrames(
        const std::vector<std::pair<AtspiRef, std::optional<Rect>>>& windows, const AtspiTreeCache& cache,
        std::chrono::steady_clock::time_point deadline);

    // A node fetched outside a tree read: when, and the app's latest event before the fetch.
    struct RecentNode {
        AtspiNodePtr node;
        std::chrono::steady_clock::time_point fetchedAt;
        uint64_t lastEventBefore = 0;
    };
    // Reads the events that came and drops the nodes older than `recentFor`.
    void beginRecentReads();
    // The node of `ref` fetched within `recentFor` when its app has sent no event since; else a
    // new node, kept as recent.
    AtspiNodePtr recentOrNewNode(const AtspiRef& ref);
    // Drops a kept node whose fetch failed for want of an answer, so the next read asks again.
    void forgetUnanswered(const AtspiNodePtr& node);

    AtspiBus& bus_;
    std::unordered_map<std::string, RecentNode> recent_;
    std::unordered_map<std::string, TreeRead> trees_;
    std::unordered_map<std::string, KeptTree> kept_;
    std::unordered_map<std::string, uint64_t> eventsAtBegin_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> readAt_;
    // Apps whose own cache answered slowly: their trees are crawled from then on.
    std::unordered_set<std::string> slowAppCaches_;
    AtspiTopProbeMemory topProbes_;
};

}  // namespace tactory
