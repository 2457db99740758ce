#pragma once

// One app's accessibility tree read in bulk for one snapshot walk: the app's cache of objects
// (org.a11y.atspi.Cache.GetItems, one call for the whole tree) or, for apps without one, a crawl
// that asks for a whole level of the tree at a time; then the details of every showing object
// (extents, actions, values, texts) in one pipelined batch. Reads of the walk are answered from
// here; what is missing is fetched on demand and kept until the walk ends.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "AtspiNode.h"

namespace tactory {

class AtspiBus;

class AtspiTreeCache {
public:
    // Which detail groups the walk will want of a node (decided by the accessibility service).
    using DetailFields = std::function<AtspiFieldMask(const AtspiNode&)>;

    AtspiTreeCache(AtspiBus& bus, std::string busName) : bus_(bus), busName_(std::move(busName)) {}

    // Reads the whole tree, waiting at most until `deadline`. An app that does not answer leaves
    // the cache empty; the reads of the walk then fail fast as the bus marks the app unresponsive.
    void load(const DetailFields& detailFields, std::chrono::steady_clock::time_point deadline);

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

    // Most objects one tree read fetches.
    static constexpr size_t maximumNodeCount = 20000;

private:
    bool loadFromAppCache(std::chrono::steady_clock::time_point deadline);
    void crawl(std::chrono::steady_clock::time_point deadline);

    AtspiBus& bus_;
    std::string busName_;
    std::unordered_map<std::string, AtspiNodePtr> nodes_;
    const char* source_ = "none";
};

}  // namespace tactory
