#pragma once

// The children on screen of objects that hold too many to list (long lists, big boxes of labels, a
// spreadsheet's table of millions of cells): where the object shows (its extents, cut by its
// parent's), the children at its visible corners and edges (`GetAccessibleAtPoint`), the range of
// their indexes, and then those children one by one (`GetChildAtIndex`), or for a table the cells of the
// visible rows and columns (`Table.GetAccessibleAt`) with the columns' headers. Each read is a few
// pipelined rounds whose size is bounded by the caps below, whatever the app holds; where the
// object shows nothing it can be asked about, the first children are read instead.

#include <chrono>
#include <cstdint>
#include <vector>

#include "AtspiNode.h"

namespace tactory {

class AtspiBus;

// The most children, and for tables the most rows, columns and cells, one read takes.
inline constexpr int64_t atspiVisibleChildLimit = 200;
inline constexpr int64_t atspiVisibleRowLimit = 60;
inline constexpr int64_t atspiVisibleColumnLimit = 26;
inline constexpr int64_t atspiVisibleCellLimit = 600;

// Fills `children` and `childWindow` of each node (all of the same bus or not), which must have
// its basic facts; clears `childWindowPending`. Waits at most until `deadline`.
void readAtspiVisibleChildren(AtspiBus& bus, const std::vector<AtspiNode*>& nodes,
                              std::chrono::steady_clock::time_point deadline);

// The range of indexes to read from the indexes found at the first and the last visible point
// (negative when not found), in either order, within `total` children and at most `limit` of them.
struct AtspiIndexRange {
    int64_t first = 0;
    int64_t last = -1;
    bool onScreen = false;
};
AtspiIndexRange atspiVisibleRange(int64_t atFirstPoint, int64_t atLastPoint, int64_t total, int64_t limit);

// One sentence for a snapshot's notes about a node whose children were cut; `label` names the
// object ("the table \"Sheet Data\"").
std::string atspiChildWindowNote(const std::string& label, const AtspiChildWindow& window);

}  // namespace tactory
