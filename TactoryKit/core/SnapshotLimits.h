#pragma once

// The two budgets of a snapshot: how many numbered lines and how deep one tree walk may go, and
// how many user-perceived characters of one displayed text are kept.

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace tactory {

struct AccessibilityTreeLimits {
    int64_t maxNodeCount = 1200;
    int64_t maxDepth = 64;

    static AccessibilityTreeLimits defaults() { return {}; }
    AccessibilityTreeLimits replacing(std::optional<int64_t> nodeCount, std::optional<int64_t> depth) const {
        return {nodeCount.value_or(maxNodeCount), depth.value_or(maxDepth)};
    }
    friend bool operator==(const AccessibilityTreeLimits&, const AccessibilityTreeLimits&) = default;
};

class SnapshotTextLimit {
public:
    static constexpr const char* maxKeyword = "max";

    // A limit of `count` characters; the count must be above 0.
    static SnapshotTextLimit count(int64_t count) {
        if (count <= 0) throw std::invalid_argument("text limit must be above 0");
        return SnapshotTextLimit(count);
    }
    static SnapshotTextLimit defaults() { return SnapshotTextLimit(500); }
    static SnapshotTextLimit max() { return SnapshotTextLimit(std::nullopt); }

    const std::optional<int64_t>& maxCount() const { return maxCount_; }
    friend bool operator==(const SnapshotTextLimit&, const SnapshotTextLimit&) = default;

private:
    explicit SnapshotTextLimit(std::optional<int64_t> maxCount) : maxCount_(maxCount) {}
    std::optional<int64_t> maxCount_;
};

}  // namespace tactory
