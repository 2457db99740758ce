#include "AtspiVisibleChildren.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "AtspiBus.h"
#include "DBusReplyReader.h"

namespace tactory {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* tableInterface = "org.a11y.atspi.Table";

// What one node's read has found so far.
struct Reading {
    AtspiNode* node = nullptr;
    bool table = false;
    std::optional<Rect> extents;
    std::optional<AtspiRef> parent;
    std::optional<Rect> parentExtents;
    int64_t rows = 0, columns = 0;
    // The children at the points asked: a table's two corners, or the four corners and the top
    // and bottom middle of anything else (a grid lists its children row by row, either way).
    static constexpr int pointCount = 6;
    std::optional<AtspiRef> hits[pointCount];
    int64_t indexes[pointCount] = {-1, -1, -1, -1, -1, -1};
    int64_t rowAt[2] = {-1, -1}, columnAt[2] = {-1, -1};
};

DBusMessagePtr call(const AtspiRef& ref, const char* interface, const char* method) {
    return atspiMethodCall(ref.bus, ref.path, interface, method);
}

DBusMessagePtr withInts(DBusMessagePtr message, std::initializer_list<int32_t> values) {
    if (!message) return message;
    for (int32_t value : values) dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    return message;
}

DBusMessagePtr extentsCall(const AtspiRef& ref) {
    DBusMessagePtr message = call(ref, "org.a11y.atspi.Component", "GetExtents");
    uint32_t screen = 0;
    if (message) dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    return message;
}

DBusMessagePtr propertyCall(const AtspiRef& ref, const char* interface, const char* property) {
    DBusMessagePtr message = call(ref, "org.freedesktop.DBus.Properties", "Get");
    if (message) dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    return message;
}

std::optional<Rect> extentsOf(const AtspiWireReply& reply) {
    if (!reply.ok()) return std::nullopt;
    DBusReplyReader box = DBusReplyReader(reply.message.get()).inside();
    int32_t x = box.int32(), y = box.int32(), width = box.int32(), height = box.int32();
    if (x == INT32_MIN || y == INT32_MIN || width <= 0 || height <= 0) return std::nullopt;
    return Rect{{double(x), double(y)}, {double(width), double(height)}};
}

std::optional<AtspiRef> refOf(DBusReplyReader pair) {
    if (pair.type() != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusReplyReader fields = pair.inside();
    std::string bus = fields.string();
    std::string path = fields.string();
    AtspiRef ref{std::move(bus), std::move(path)};
    if (ref.isNull()) return std::nullopt;
    return ref;
}

int64_t intOf(const AtspiWireReply& reply, bool variant) {
    if (!reply.ok()) return -1;
    DBusReplyReader reader(reply.message.get());
    if (variant) reader = reader.inside();
    return reader.type() == DBUS_TYPE_INT32 ? reader.int32() : -1;
}

// The part of `a` inside `b`; `a` when they do not meet.
Rect clipped(const Rect& a, const std::optional<Rect>& b) {
    if (!b) return a;
    double left = std::max(a.origin.x, b->origin.x), top = std::max(a.origin.y, b->origin.y);
    double right = std::min(a.origin.x + a.size.width, b->origin.x + b->size.width);
    double bottom = std::min(a.origin.y + a.size.height, b->origin.y + b->size.height);
    if (right - left < 2 || bottom - top < 2) return a;
    return {{left, top}, {right - left, bottom - top}};
}

// Sends one round of calls, each with what to do with its reply.
struct Round {
    std::vector<AtspiWireCall> calls;
    std::vector<std::function<void(const AtspiWireReply&)>> uses;
    void add(DBusMessagePtr message, const char* signature, std::function<void(const AtspiWireReply&)> use) {
        calls.push_back({std::move(message), signature});
        uses.push_back(std::move(use));
    }
    void run(AtspiBus& bus, std::chrono::steady_clock::time_point deadline) {
        if (calls.empty()) return;
        std::vector<AtspiWireReply> replies = bus.exchange(std::move(calls), deadline);
        for (size_t i = 0; i < replies.size(); ++i) uses[i](replies[i]);
    }
};

// The cells asked of tables before, by table and place. VCL makes a new object for every
// `GetAccessibleAt` and keeps it (about 7 kB each), so a cell once asked is taken again while it
// answers: repeated reads of a sheet cost the app nothing more. Shared by every reader of this
// process; cleared when it grows past `keptCellLimit`.
class KnownCells {
public:
    static constexpr size_t keptCellLimit = 20000;
    std::optional<AtspiRef> find(const AtspiRef& table, int64_t row, int64_t column) {
        std::lock_guard lock(mutex_);
        auto found = cells_.find(key(table, row, column));
        if (found == cells_.end()) return std::nullopt;
        return AtspiRef{table.bus, found->second};
    }
    void keep(const AtspiRef& table, int64_t row, int64_t column, const std::string& path) {
        std::lock_guard lock(mutex_);
        if (cells_.size() >= keptCellLimit) cells_.clear();
        cells_[key(table, row, column)] = path;
    }
    void forget(const AtspiRef& table, int64_t row, int64_t column) {
        std::lock_guard lock(mutex_);
        cells_.erase(key(table, row, column));
    }

private:
    static std::string key(const AtspiRef& table, int64_t row, int64_t column) {
        return table.bus + '\n' + table.path + '\n' + std::to_string(row) + ':' + std::to_string(column);
    }
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> cells_;
};

KnownCells& knownCells() {
    static KnownCells cells;
    return cells;
}

// Whether a GetState reply says the object is still there.
bool stillThere(const AtspiWireReply& reply) {
    if (!reply.ok()) return false;
    DBusReplyReader words = DBusReplyReader(reply.message.get()).inside();
    uint32_t low = words.uint32();
    constexpr uint32_t defunct = 1u << 6;
    return (low & defunct) == 0;
}

}  // namespace

AtspiIndexRange atspiVisibleRange(int64_t atFirstPoint, int64_t atLastPoint, int64_t total, int64_t limit) {
    AtspiIndexRange range;
    if (total <= 0 || limit <= 0) return range;
    bool firstFound = atFirstPoint >= 0 && atFirstPoint < total;
    bool lastFound = atLastPoint >= 0 && atLastPoint < total;
    range.onScreen = firstFound || lastFound;
    if (firstFound && lastFound) {
        // Some toolkits list children last first (GTK 3's grid).
        range.first = std::min(atFirstPoint, atLastPoint);
        range.last = std::max(atFirstPoint, atLastPoint);
    } else if (firstFound) {
        range.first = atFirstPoint;
        range.last = total - 1;
    } else {
        range.first = 0;
        range.last = lastFound ? atLastPoint : total - 1;
    }
    range.last = std::min(range.last, range.first + limit - 1);
    return range;
}

std::string atspiChildWindowNote(const std::string& label, const AtspiChildWindow& window) {
    auto span = [](int64_t first, int64_t last) {
        return first == last ? std::to_string(first + 1) : std::to_string(first + 1) + "-" + std::to_string(last + 1);
    };
    std::string where = window.onScreen ? "the part on screen" : "the first part";
    if (window.table) {
        if (window.lastRow < window.firstRow || window.lastColumn < window.firstColumn) {
            return label + " has " + std::to_string(window.rows) + " rows and " + std::to_string(window.columns) +
                   " columns; none of its cells could be read.";
        }
        return label + " shows " + where + ": rows " + span(window.firstRow, window.lastRow) + " of " +
               std::to_string(window.rows) + ", columns " + span(window.firstColumn, window.lastColumn) + " of " +
               std::to_string(window.columns) + "; scroll it to read other cells.";
    }
    std::string ofTotal = window.total >= 0 ? " of " + std::to_string(window.total) : " (it does not say how many it has)";
    if (window.last < window.first) {
        return label + (window.total >= 0 ? " has " + std::to_string(window.total) + " children" : " does not say how many children it has") +
               "; none of them could be read.";
    }
    return label + " shows " + where + ": children " + span(window.first, window.last) + ofTotal + "; scroll it to read others.";
}

void readAtspiVisibleChildren(AtspiBus& bus, const std::vector<AtspiNode*>& nodes,
                              std::chrono::steady_clock::time_point deadline) {
    std::vector<Reading> readings;
    for (AtspiNode* node : nodes) {
        node->childWindowPending = false;
        node->children.clear();
        Reading reading;
        reading.node = node;
        reading.table = (node->interfaces & AtspiInterface::table) != 0;
        reading.parent = node->parent;
        readings.push_back(std::move(reading));
    }

    // Where each object shows, its parent, and a table's size.
    Round first;
    for (auto& r : readings) {
        const AtspiRef& ref = r.node->ref;
        if (r.node->interfaces & AtspiInterface::component) {
            first.add(extentsCall(ref), "(iiii)", [&r](const AtspiWireReply& reply) { r.extents = extentsOf(reply); });
        }
        if (!r.parent) {
            first.add(propertyCall(ref, accessibleInterface, "Parent"), "v", [&r](const AtspiWireReply& reply) {
                if (reply.ok()) r.parent = refOf(DBusReplyReader(reply.message.get()).inside());
            });
        }
        if (r.table) {
            first.add(propertyCall(ref, tableInterface, "NRows"), "v", [&r](const AtspiWireReply& reply) { r.rows = intOf(reply, true); });
            first.add(propertyCall(ref, tableInterface, "NColumns"), "v",
                      [&r](const AtspiWireReply& reply) { r.columns = intOf(reply, true); });
        }
    }
    first.run(bus, deadline);

    // The parent's extents cut the object's: a box of labels is as tall as all of them, its
    // viewport only as tall as the screen shows.
    Round parents;
    for (auto& r : readings) {
        if (r.extents && r.parent && r.parent->path != atspiRootPath) {
            parents.add(extentsCall(*r.parent), "(iiii)", [&r](const AtspiWireReply& reply) { r.parentExtents = extentsOf(reply); });
        }
    }
    parents.run(bus, deadline);

    // The children at the first and the last points that show.
    Round hits;
    for (auto& r : readings) {
        if (!r.extents) continue;
        Rect shown = clipped(*r.extents, r.parentExtents);
        double left = shown.origin.x + 2, top = shown.origin.y + 2;
        double right = shown.origin.x + shown.size.width - 3, bottom = shown.origin.y + shown.size.height - 3;
        double middle = shown.origin.x + shown.size.width / 2;
        std::vector<Point> points{{left, top}, {right, bottom}};
        if (!r.table) points.insert(points.end(), {{right, top}, {left, bottom}, {middle, top}, {middle, bottom}});
        for (int which = 0; which < int(points.size()); ++which) {
            DBusMessagePtr message = call(r.node->ref, "org.a11y.atspi.Component", "GetAccessibleAtPoint");
            int32_t x = int32_t(points[size_t(which)].x), y = int32_t(points[size_t(which)].y);
            uint32_t screen = 0;
            if (message) dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
            hits.add(std::move(message), "(so)", [&r, which](const AtspiWireReply& reply) {
                if (!reply.ok()) return;
                auto hit = refOf(DBusReplyReader(reply.message.get()));
                if (hit && hit->bus == r.node->ref.bus && hit->path != r.node->ref.path) r.hits[which] = hit;
            });
        }
    }
    hits.run(bus, deadline);

    Round indexes;
    for (auto& r : readings) {
        for (int which = 0; which < Reading::pointCount; ++which) {
            if (!r.hits[which]) continue;
            indexes.add(call(*r.hits[which], accessibleInterface, "GetIndexInParent"), "i",
                        [&r, which](const AtspiWireReply& reply) { r.indexes[which] = intOf(reply, false); });
        }
    }
    indexes.run(bus, deadline);

    Round places;
    for (auto& r : readings) {
        if (!r.table) continue;
        for (int which = 0; which < 2; ++which) {
            if (r.indexes[which] < 0) continue;
            int32_t index = int32_t(r.indexes[which]);
            places.add(withInts(call(r.node->ref, tableInterface, "GetRowAtIndex"), {index}), "i",
                       [&r, which](const AtspiWireReply& reply) { r.rowAt[which] = intOf(reply, false); });
            places.add(withInts(call(r.node->ref, tableInterface, "GetColumnAtIndex"), {index}), "i",
                       [&r, which](const AtspiWireReply& reply) { r.columnAt[which] = intOf(reply, false); });
        }
    }
    places.run(bus, deadline);

    // The children themselves, in order.
    Round children;
    std::vector<std::vector<std::optional<AtspiRef>>> found(readings.size());
    for (size_t i = 0; i < readings.size(); ++i) {
        Reading& r = readings[i];
        AtspiChildWindow window;
        window.table = r.table && r.rows > 0 && r.columns > 0;
        window.total = r.node->childCount.value_or(-1);
        std::vector<std::optional<AtspiRef>>& slots = found[i];
        auto ask = [&](DBusMessagePtr message, const char* signature) {
            size_t slot = slots.size();
            slots.emplace_back();
            children.add(std::move(message), signature, [&slots, slot](const AtspiWireReply& reply) {
                if (reply.ok()) slots[slot] = refOf(DBusReplyReader(reply.message.get()));
            });
        };
        if (window.table) {
            window.rows = r.rows;
            window.columns = r.columns;
            int64_t columnLimit = std::min(atspiVisibleColumnLimit, r.columns);
            AtspiIndexRange columns = atspiVisibleRange(r.columnAt[0], r.columnAt[1], r.columns, columnLimit);
            int64_t columnCount = columns.last - columns.first + 1;
            int64_t rowLimit = std::min(atspiVisibleRowLimit, std::max<int64_t>(1, atspiVisibleCellLimit / std::max<int64_t>(1, columnCount)));
            AtspiIndexRange rows = atspiVisibleRange(r.rowAt[0], r.rowAt[1], r.rows, rowLimit);
            window.onScreen = rows.onScreen || columns.onScreen;
            window.firstRow = rows.first;
            window.lastRow = rows.last;
            window.firstColumn = columns.first;
            window.lastColumn = columns.last;
            for (int64_t column = columns.first; column <= columns.last; ++column) {
                ask(withInts(call(r.node->ref, tableInterface, "GetColumnHeader"), {int32_t(column)}), "(so)");
            }
            for (int64_t row = rows.first; row <= rows.last; ++row) {
                for (int64_t column = columns.first; column <= columns.last; ++column) {
                    if (auto known = knownCells().find(r.node->ref, row, column)) {
                        // A cell asked before: whether it is still there.
                        size_t slot = slots.size();
                        slots.emplace_back();
                        AtspiRef cell = *known;
                        AtspiRef table = r.node->ref;
                        children.add(call(cell, accessibleInterface, "GetState"), "au",
                                     [&slots, slot, cell, table, row, column](const AtspiWireReply& reply) {
                                         if (stillThere(reply)) slots[slot] = cell;
                                         else knownCells().forget(table, row, column);
                                     });
                        continue;
                    }
                    size_t slot = slots.size();
                    slots.emplace_back();
                    AtspiRef table = r.node->ref;
                    children.add(withInts(call(table, tableInterface, "GetAccessibleAt"), {int32_t(row), int32_t(column)}), "(so)",
                                 [&slots, slot, table, row, column](const AtspiWireReply& reply) {
                                     if (!reply.ok()) return;
                                     slots[slot] = refOf(DBusReplyReader(reply.message.get()));
                                     if (slots[slot]) knownCells().keep(table, row, column, slots[slot]->path);
                                 });
                }
            }
        } else {
            int64_t total = window.total >= 0 ? window.total : atspiVisibleChildLimit;
            int64_t lowest = -1, highest = -1;
            for (int64_t index : r.indexes) {
                if (index < 0 || index >= total) continue;
                lowest = lowest < 0 ? index : std::min(lowest, index);
                highest = std::max(highest, index);
            }
            AtspiIndexRange range = atspiVisibleRange(lowest, highest, total, atspiVisibleChildLimit);
            window.onScreen = range.onScreen;
            window.first = range.first;
            window.last = range.last;
            for (int64_t index = range.first; index <= range.last; ++index) {
                ask(withInts(call(r.node->ref, accessibleInterface, "GetChildAtIndex"), {int32_t(index)}), "(so)");
            }
        }
        r.node->childWindow = window;
    }
    children.run(bus, deadline);
    for (size_t i = 0; i < readings.size(); ++i) {
        AtspiNode* node = readings[i].node;
        for (const auto& child : found[i]) {
            if (!child || child->bus != node->ref.bus) continue;
            if (std::find(node->children.begin(), node->children.end(), *child) == node->children.end()) {
                node->children.push_back(*child);
            }
        }
    }
}

}  // namespace tactory
