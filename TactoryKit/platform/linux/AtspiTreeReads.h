#pragma once

// Where the Linux backend gets the facts of an object: between the start and the end of a tree read
// of its app, from that read's bulk fetch (kept and completed on demand); otherwise freshly from the
// app, one object at a time. Every fetch is bounded by the call time bound and, during a tree read,
// by the read's own budget.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AtspiNode.h"
#include "AtspiTreeCache.h"
#include "Geometry.h"

namespace tactory {

class AtspiBus;

// The detail groups a tree read fetches in bulk for a node: what the walk will read of it.
// `identifiers`: whether the app publishes accessible ids worth asking for.
AtspiFieldMask atspiDetailFields(const AtspiNode& node, bool identifiers);

class AtspiTreeReads {
public:
    explicit AtspiTreeReads(AtspiBus& bus) : bus_(bus) {}

    // Makes GTK 3 apps publish their object cache: at-spi2-atk starts it only once some client
    // listens for events. Not waited for.
    void enableAppCaches();

    // Starts (or nests) a tree read of the app on `busName`, fetching its tree in bulk with the
    // detail groups `detailFields` asks for each node.
    void begin(const std::string& busName, const AtspiTreeCache::DetailFields& detailFields);
    void end(const std::string& busName);

    // The tree read of the app, when one is active.
    AtspiTreeCache* activeCache(const std::string& busName);
    // The window origins found during the active tree read of the app, by top-level path; absent
    // when no tree read is active.
    std::unordered_map<std::string, std::optional<Point>>* activeOrigins(const std::string& busName);

    // The node of an object with at least the groups of `fields` fetched.
    AtspiNodePtr node(const AtspiRef& ref, AtspiFieldMask fields);
    // The nodes of objects of one app, fetched in one batch.
    std::vector<AtspiNodePtr> nodes(const std::vector<AtspiRef>& refs, AtspiFieldMask fields);

    AtspiBus& bus() { return bus_; }

private:
    struct TreeRead {
        int depth = 0;
        std::chrono::steady_clock::time_point deadline;
        std::unique_ptr<AtspiTreeCache> cache;
        std::unordered_map<std::string, std::optional<Point>> origins;
    };
    TreeRead* activeRead(const std::string& busName);

    AtspiBus& bus_;
    std::unordered_map<std::string, TreeRead> trees_;
};

}  // namespace tactory
