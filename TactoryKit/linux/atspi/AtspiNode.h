#pragma once

// What this backend knows of one AT-SPI object: its facts in groups, each group fetched with one or
// a few D-Bus calls, either for one object at a time or for a whole tree in a pipelined batch.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiInterfaces.h"
#include "Geometry.h"

typedef struct DBusMessage DBusMessage;

namespace tactory {

class AtspiBus;

// An object on the accessibility bus: the app's bus name and the object's path.
struct AtspiRef {
    std::string bus;
    std::string path;
    std::string identity() const { return bus + ":" + path; }
    bool isNull() const { return bus.empty() || path.empty() || path == "/org/a11y/atspi/null"; }
    friend bool operator==(const AtspiRef&, const AtspiRef&) = default;
};

inline constexpr const char* atspiRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* atspiRegistryBus = "org.a11y.atspi.Registry";

// The fact groups of a node.
enum class AtspiField : uint32_t {
    basic,       // role, name, description, states, interfaces
    parent,
    children,
    extents,     // Component.GetExtents in the app's own coordinates
    actions,     // Action.GetActions names
    value,       // Value.CurrentValue
    text,        // Text.GetText of the whole text
    identifier,  // AccessibleId
    attributes,  // GetAttributes (placeholder texts)
    url,         // Hyperlink.GetURI
    count
};
using AtspiFieldMask = uint32_t;
inline constexpr AtspiFieldMask fieldBit(AtspiField field) { return 1u << static_cast<uint32_t>(field); }

// The most children whose list one call may ask for. An object that reports more, or does not say
// how many (a spreadsheet's table reports the largest integer or -1 for its millions of cells), is
// never asked `GetChildren`: only the children on screen are read, one by one
// (AtspiVisibleChildren.h).
inline constexpr int32_t atspiChildListLimit = 256;

// Which part of an object's children a read took when it held too many to list: the children
// `first` to `last` of `total` (indexes from 0), or for a table the cells of rows `firstRow` to
// `lastRow` of `rows` and columns `firstColumn` to `lastColumn` of `columns`. `onScreen`: the part
// was found where the object shows on screen; otherwise it is the first part.
struct AtspiChildWindow {
    bool table = false;
    bool onScreen = false;
    int64_t first = 0, last = -1, total = 0;
    int64_t firstRow = 0, lastRow = -1, rows = 0;
    int64_t firstColumn = 0, lastColumn = -1, columns = 0;
};

struct AtspiNode {
    AtspiRef ref;
    AtspiFieldMask fetched = 0;  // groups that were asked for (successfully or not)
    std::array<AXError, static_cast<size_t>(AtspiField::count)> errors{};

    uint32_t role = 0;
    std::string name;
    std::string description;
    uint64_t states = 0;
    uint32_t interfaces = 0;
    std::optional<AtspiRef> parent;
    std::optional<int32_t> childCount;  // the ChildCount property, read with the basic facts
    std::vector<AtspiRef> children;
    // Set when the children are too many to list: `children` then holds the part `childWindow`
    // says, or nothing while `childWindowPending` (the part is read after the batch).
    std::optional<AtspiChildWindow> childWindow;
    bool childWindowPending = false;
    std::optional<Rect> extents;  // absent when the object reports none (not showing)
    std::vector<std::string> actions;
    std::optional<double> currentValue;
    std::optional<std::string> text;
    std::optional<std::string> identifier;
    std::map<std::string, std::string> attributes;
    std::optional<std::string> url;
    // GetActions answers the localized names, which Gecko fills with the key binding (all three
    // fields read the same) and VCL leaves empty: the names are asked one by one (`Action.GetName`)
    // then.
    bool actionNamesUnreliable = false;

    bool has(AtspiField field) const { return fetched & fieldBit(field); }
    // The error of a group that was fetched; success when it came back.
    AXError error(AtspiField field) const { return errors[static_cast<size_t>(field)]; }
    bool hasState(uint32_t state) const { return state < 64 && (states >> state) & 1u; }
    // Whether the object says it has more children than one list may hold (or a negative count).
    bool hasTooManyChildren() const;
};
using AtspiNodePtr = std::shared_ptr<AtspiNode>;

struct AtspiWireCall;
struct AtspiWireReply;

// One reply awaited for a node: the group it belongs to and how it is applied.
struct AtspiPendingReply {
    AtspiNode* node;
    AtspiField field;
    void (*apply)(AtspiNode&, DBusMessage*);
};

// The calls that fetch groups of facts of nodes in one batch or one conversation of the bus, and
// what each reply does to its node.
class AtspiFieldCalls {
public:
    explicit AtspiFieldCalls(AtspiBus& bus) : bus_(bus) {}
    // Appends to `calls` the calls of the groups of `fields` that `node` has not fetched; with
    // `interfaceFree` set, only of the groups that need no interface (true) or of those that do
    // (false). Groups that the node's interfaces cannot answer are marked at once, without a call.
    // Returns the number of calls added.
    size_t add(AtspiNode& node, AtspiFieldMask fields, std::vector<AtspiWireCall>& calls,
               std::optional<bool> interfaceFree = std::nullopt);
    // Applies the reply to the call at `index` among all those added. Returns the node once every
    // call added for it is answered, else null.
    AtspiNode* answer(size_t index, const AtspiWireReply& reply);

private:
    AtspiBus& bus_;
    std::vector<AtspiPendingReply> pending_;
    std::unordered_map<const AtspiNode*, size_t> outstanding_;
    std::unordered_map<std::string, bool> getAll_;
};

// Fetches the missing groups of `fields` for every node, all calls of all nodes in one pipelined
// batch, waiting at most until `deadline`. Groups a node's interfaces cannot answer are marked
// fetched with AXError::attributeUnsupported without a call.
// With `blameSlowApps` false, an app that does not answer in time is not marked as hung (for
// short searches across all apps).
void fetchAtspiFields(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields,
                      std::chrono::steady_clock::time_point deadline, bool blameSlowApps = true);

}  // namespace tactory
