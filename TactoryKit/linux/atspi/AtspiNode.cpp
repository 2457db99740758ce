/*
 * Turns requested groups of facts about accessibility objects into D-Bus calls, sends them in
 * pipelined batches and writes each reply back into its node. fetchAtspiFields runs one exchange
 * when the basic facts are known, else up to two, because the child count and the interfaces
 * decide what may be asked next. AtspiFieldCalls::add queues the calls, and answer finds the node
 * and group of a reply by its index alone, so calls and replies must keep the same order.
 * Unreliable action names and child lists that are too long are settled by further reads after the
 * batches.
 */
#include "AtspiNode.h"

#include <algorithm>
#include <optional>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "AtspiBus.h"
#include "AtspiVisibleChildren.h"
#include "AtspiWireValues.h"
#include "DBusReplyReader.h"

namespace tactory {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// Groups answered by every object, and the interface each other group needs. The children need
// the basic facts first: they say how many there are.
constexpr AtspiFieldMask interfaceFreeFields = fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent) |
                                               fieldBit(AtspiField::identifier) | fieldBit(AtspiField::attributes);

// The children have no interface of their own and get 0 here. A test of `interfaces & 0` would
// fail for every object, which is why `add` leaves the children out of that test.
uint32_t interfaceNeeded(AtspiField field) {
    switch (field) {
    case AtspiField::extents: return AtspiInterface::component;
    case AtspiField::actions: return AtspiInterface::action;
    case AtspiField::value: return AtspiInterface::value;
    case AtspiField::text: return AtspiInterface::text;
    case AtspiField::url: return AtspiInterface::hyperlink;
    default: return 0;
    }
}

// A property read: org.freedesktop.DBus.Properties.Get of one property.
DBusMessagePtr propertyCall(const AtspiRef& ref, const char* interface, const char* property) {
    DBusMessagePtr message = atspiMethodCall(ref.bus, ref.path, propertiesInterface, "Get");
    if (message) dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    return message;
}

// Every property of one interface: org.freedesktop.DBus.Properties.GetAll.
DBusMessagePtr allPropertiesCall(const AtspiRef& ref, const char* interface) {
    DBusMessagePtr message = atspiMethodCall(ref.bus, ref.path, propertiesInterface, "GetAll");
    if (message) dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    return message;
}

// A method call with up to two 32-bit arguments of the given types (DBUS_TYPE_INVALID for none).
DBusMessagePtr methodCall(const AtspiRef& ref, const char* interface, const char* method, int type = DBUS_TYPE_INVALID,
                          int32_t first = 0, int32_t second = 0, bool twoArguments = false) {
    DBusMessagePtr message = atspiMethodCall(ref.bus, ref.path, interface, method);
    // A call that could not be built is handed on as null; there is nothing to append the
    // arguments to.
    if (!message || type == DBUS_TYPE_INVALID) return message;
    if (twoArguments) {
        // libdbus takes the address of each argument, and a 32-bit variable serves for
        // DBUS_TYPE_INT32 as well as DBUS_TYPE_UINT32.
        dbus_message_append_args(message.get(), type, &first, type, &second, DBUS_TYPE_INVALID);
    } else {
        dbus_message_append_args(message.get(), type, &first, DBUS_TYPE_INVALID);
    }
    return message;
}

// The string inside a property reply "v", empty when it holds something else.
std::string variantString(DBusMessage* reply) {
    DBusReplyReader value = DBusReplyReader(reply).inside();
    return value.type() == DBUS_TYPE_STRING ? value.string() : "";
}

// Reads a "(so)" pair: the bus name, then the path, each read moving on to the next field.
// Anything but a struct gives an absent value; a null reference is returned as it is, so callers
// test `isNull` themselves.
std::optional<AtspiRef> refOf(DBusReplyReader pair) {
    if (pair.type() != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusReplyReader fields = pair.inside();
    std::string bus = fields.string();
    std::string path = fields.string();
    return AtspiRef{std::move(bus), std::move(path)};
}

using Apply = void (*)(AtspiNode&, DBusMessage*);

// `getAll`: the name and the description are read with one Properties.GetAll.
void addCalls(AtspiNode& node, AtspiField field, bool getAll, std::vector<AtspiWireCall>& calls,
              std::vector<AtspiPendingReply>& pending) {
    const AtspiRef& ref = node.ref;
    // Both lists grow by one entry together, which keeps a call and its pending entry at the same
    // distance from the end. `signature` is that of the reply. The pending entry stores a plain
    // function pointer, so the lambdas below cannot capture and work through their two parameters
    // alone.
    auto add = [&](DBusMessagePtr message, const char* signature, Apply apply) {
        calls.push_back({std::move(message), signature});
        pending.push_back({&node, field, apply});
    };
    switch (field) {
    case AtspiField::basic:
        add(methodCall(ref, accessibleInterface, "GetRole"), "u",
            [](AtspiNode& n, DBusMessage* r) { n.role = DBusReplyReader(r).uint32(); });
        // The basic group takes four calls with GetAll and six without. They share one error slot,
        // and the group is complete when all of them are answered.
        if (getAll) {
            add(allPropertiesCall(ref, accessibleInterface), "a{sv}", [](AtspiNode& n, DBusMessage* r) {
                // Cleared first, so that a property the reply leaves out reads as empty or absent
                // and not as the value of an earlier read.
                n.name.clear();
                n.description.clear();
                n.childCount.reset();
                for (DBusReplyReader list = DBusReplyReader(r).inside(); !list.atEnd(); list.next()) {
                    DBusReplyReader entry = list.inside();
                    std::string_view key = entry.string();
                    DBusReplyReader value = entry.inside();
                    // A count of another type leaves `childCount` absent; hasTooManyChildren then
                    // decides by the table interface.
                    if (key == "ChildCount" && value.type() == DBUS_TYPE_INT32) n.childCount = value.int32();
                    if (key != "Name" && key != "Description") continue;
                    if (value.type() == DBUS_TYPE_STRING) (key == "Name" ? n.name : n.description) = value.string();
                }
            });
        } else {
            add(propertyCall(ref, accessibleInterface, "Name"), "v", [](AtspiNode& n, DBusMessage* r) { n.name = variantString(r); });
            add(propertyCall(ref, accessibleInterface, "Description"), "v",
                [](AtspiNode& n, DBusMessage* r) { n.description = variantString(r); });
            add(propertyCall(ref, accessibleInterface, "ChildCount"), "v", [](AtspiNode& n, DBusMessage* r) {
                DBusReplyReader value = DBusReplyReader(r).inside();
                n.childCount.reset();
                if (value.type() == DBUS_TYPE_INT32) n.childCount = value.int32();
            });
        }
        add(methodCall(ref, accessibleInterface, "GetState"), "au", [](AtspiNode& n, DBusMessage* r) {
            n.states = atspiStateWords(DBusReplyReader(r).inside());
        });
        add(methodCall(ref, accessibleInterface, "GetInterfaces"), "as", [](AtspiNode& n, DBusMessage* r) {
            n.interfaces = atspiInterfaceBits(DBusReplyReader(r).inside());
        });
        break;
    case AtspiField::parent:
        add(propertyCall(ref, accessibleInterface, "Parent"), "v", [](AtspiNode& n, DBusMessage* r) {
            auto parent = refOf(DBusReplyReader(r).inside());
            n.parent.reset();
            if (parent && !parent->isNull()) n.parent = std::move(*parent);
        });
        break;
    case AtspiField::children:
        add(methodCall(ref, accessibleInterface, "GetChildren"), "a(so)", [](AtspiNode& n, DBusMessage* r) {
            n.children.clear();
            for (DBusReplyReader list = DBusReplyReader(r).inside(); !list.atEnd(); list.next()) {
                auto child = refOf(list);
                // Null references are dropped, so the list can be shorter than `childCount`.
                if (child && !child->isNull()) n.children.push_back(std::move(*child));
            }
        });
        break;
    case AtspiField::extents:
        add(methodCall(ref, "org.a11y.atspi.Component", "GetExtents", DBUS_TYPE_UINT32, 0), "(iiii)",
            [](AtspiNode& n, DBusMessage* r) {
                DBusReplyReader box = DBusReplyReader(r).inside();
                // The declarators are initialized from left to right, so the four reads follow the
                // order on the wire. An empty box such as (10, 20, 0, 0) is kept as extents; a
                // width of -1 makes them absent.
                int32_t x = box.int32(), y = box.int32(), width = box.int32(), height = box.int32();
                // Objects that are not showing report the smallest integer as their position.
                if (x == INT32_MIN || y == INT32_MIN || width < 0 || height < 0) {
                    n.extents.reset();
                } else {
                    n.extents = Rect{{double(x), double(y)}, {double(width), double(height)}};
                }
            });
        break;
    case AtspiField::actions:
        add(methodCall(ref, "org.a11y.atspi.Action", "GetActions"), "a(sss)", [](AtspiNode& n, DBusMessage* r) {
            n.actions.clear();
            bool allTheSame = true;
            bool anyName = false;
            for (DBusReplyReader list = DBusReplyReader(r).inside(); !list.atEnd(); list.next()) {
                DBusReplyReader entry = list.inside();
                std::string name = entry.string();
                std::string description = entry.string();
                std::string binding = entry.string();
                allTheSame = allTheSame && !name.empty() && name == description && name == binding;
                anyName = anyName || !name.empty();
                // Empty names are pushed too: a position in `actions` is the action's index, which
                // fetchActionNames passes to GetName.
                n.actions.push_back(std::move(name));
            }
            // One action with ("Alt+F", "Alt+F", "Alt+F") is unreliable because its fields are all
            // the same, and ("", "", "") because no name is there. With ("click", "", "")
            // `allTheSame` turns false and `anyName` true, so the names stand. One entry whose
            // fields differ is enough to keep a list that has a name.
            n.actionNamesUnreliable = !n.actions.empty() && (allTheSame || !anyName);
        });
        break;
    case AtspiField::value:
        add(propertyCall(ref, "org.a11y.atspi.Value", "CurrentValue"), "v", [](AtspiNode& n, DBusMessage* r) {
            DBusReplyReader value = DBusReplyReader(r).inside();
            n.currentValue.reset();
            if (value.type() == DBUS_TYPE_DOUBLE) n.currentValue = value.float64();
        });
        break;
    case AtspiField::text:
        // The offsets 0 and -1 ask for everything from the start to the end of the text.
        add(methodCall(ref, "org.a11y.atspi.Text", "GetText", DBUS_TYPE_INT32, 0, -1, true), "s",
            [](AtspiNode& n, DBusMessage* r) { n.text = DBusReplyReader(r).string(); });
        break;
    case AtspiField::identifier:
        add(propertyCall(ref, accessibleInterface, "AccessibleId"), "v", [](AtspiNode& n, DBusMessage* r) {
            std::string id = variantString(r);
            n.identifier = id.empty() ? std::nullopt : std::optional(id);
        });
        break;
    case AtspiField::attributes:
        add(methodCall(ref, accessibleInterface, "GetAttributes"), "a{ss}", [](AtspiNode& n, DBusMessage* r) {
            n.attributes.clear();
            for (DBusReplyReader list = DBusReplyReader(r).inside(); !list.atEnd(); list.next()) {
                DBusReplyReader entry = list.inside();
                // The key is read in a statement of its own: an assignment evaluates its right
                // side first, so two reads in one statement would swap key and value. A repeated
                // key keeps its last value.
                std::string key = entry.string();
                n.attributes[key] = entry.string();
            }
        });
        break;
    case AtspiField::url:
        // Asks for the link's first address, index 0; an empty answer is stored as absent.
        add(methodCall(ref, "org.a11y.atspi.Hyperlink", "GetURI", DBUS_TYPE_INT32, 0), "s", [](AtspiNode& n, DBusMessage* r) {
            std::string uri = DBusReplyReader(r).string();
            n.url = uri.empty() ? std::nullopt : std::optional<std::string>(uri);
        });
        break;
    // Not a group but the number of groups; it is listed so that the switch names every
    // enumerator.
    case AtspiField::count:
        break;
    }
}

// Fetches the groups of `fields` that are interface-free (`interfaceFree` true), that need an
// interface (false), or both (absent).
void runBatch(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields,
              std::optional<bool> interfaceFree, std::chrono::steady_clock::time_point deadline,
              bool blameSlowApps) {
    // A new batch and a new call list start together, so both count from index 0. The batch holds
    // raw node pointers, which the shared pointers in `nodes` keep valid until the last reply is
    // applied.
    AtspiFieldCalls batch(bus);
    std::vector<AtspiWireCall> calls;
    // A node listed twice is asked once, since the first `add` marks its groups as fetched.
    for (const auto& node : nodes) batch.add(*node, fields, calls, interfaceFree);
    std::vector<AtspiWireReply> replies = bus.exchange(std::move(calls), deadline, blameSlowApps);
    for (size_t index = 0; index < replies.size(); ++index) batch.answer(index, replies[index]);
}

}  // namespace

// Marks a group as fetched when its calls are queued, not when they are answered. So `has(basic)`
// turns true before role, interfaces and child count are in, and a caller must apply the basic
// replies before it adds groups that depend on them. Otherwise `interfaces` is still 0 and those
// groups are marked unsupported.
size_t AtspiFieldCalls::add(AtspiNode& node, AtspiFieldMask fields, std::vector<AtspiWireCall>& calls,
                            std::optional<bool> interfaceFree) {
    size_t before = pending_.size();
    for (uint32_t f = 0; f < static_cast<uint32_t>(AtspiField::count); ++f) {
        auto field = static_cast<AtspiField>(f);
        if (!(fields & fieldBit(field)) || node.has(field)) continue;
        bool free = interfaceFreeFields & fieldBit(field);
        if (interfaceFree && free != *interfaceFree) continue;
        // The root object is exempt from the count test: its children are asked for even when its
        // basic facts are not known.
        if (field == AtspiField::children && node.ref.path != atspiRootPath) {
            // Asked once the basic facts say how many children there are.
            if (!node.has(AtspiField::basic)) continue;
            node.fetched |= fieldBit(field);
            // An object whose basic facts failed passes that error on to its children group and is
            // not asked again.
            node.errors[f] = node.error(AtspiField::basic);
            node.childWindow.reset();
            node.childWindowPending = false;
            if (node.errors[f] != AXError::success) continue;
            // An absent count is not equal to 0, so it does not pass for an empty list. With 0 the
            // list is empty without a call; with too many, the list stays empty and the pending
            // flag tells fetchAtspiFields to read a part of it afterwards.
            if (node.childCount == 0 || node.hasTooManyChildren()) {
                node.children.clear();
                node.childWindowPending = node.hasTooManyChildren();
                continue;
            }
        } else {
            node.fetched |= fieldBit(field);
            node.errors[f] = AXError::success;
        }
        if (!free && field != AtspiField::children && !(node.interfaces & interfaceNeeded(field))) {
            // Keeps two cases apart: if the basic facts failed, the interfaces are unknown and
            // that error is reported; if they came back, the object does not offer the interface.
            node.errors[f] = node.has(AtspiField::basic) && node.error(AtspiField::basic) != AXError::success
                                 ? node.error(AtspiField::basic)
                                 : AXError::attributeUnsupported;
            continue;
        }
        // The bus is asked once per app and batch object whether GetAll works; the answer is kept
        // for the app's other nodes.
        auto known = getAll_.find(node.ref.bus);
        if (known == getAll_.end()) known = getAll_.emplace(node.ref.bus, bus_.answersGetAll(node.ref.bus)).first;
        addCalls(node, field, known->second, calls, pending_);
    }
    size_t added = pending_.size() - before;
    // Adds to the count, as a node may be added again while earlier calls are open. A node without
    // calls gets no entry and `answer` never returns it, so a caller must look for a result of 0.
    if (added) outstanding_[&node] += added;
    return added;
}

// Each index must be answered once, as every answer lowers the node's open count.
AtspiNode* AtspiFieldCalls::answer(size_t index, const AtspiWireReply& reply) {
    if (index >= pending_.size()) return nullptr;
    AtspiPendingReply& slot = pending_[index];
    auto& error = slot.node->errors[static_cast<size_t>(slot.field)];
    // A good reply is applied even after another call of its group failed, but the group keeps the
    // error.
    if (reply.ok()) {
        slot.apply(*slot.node, reply.message.get());
    } else if (error == AXError::success) {
        // The first failed call of a group decides the group's error.
        error = reply.error;
    }
    auto left = outstanding_.find(slot.node);
    // For a node with six open calls the first five answers return null and the sixth returns the
    // node. The entry is then erased, so the node can start a new count.
    if (left == outstanding_.end() || --left->second > 0) return nullptr;
    outstanding_.erase(left);
    return slot.node;
}

bool AtspiNode::hasTooManyChildren() const {
    // With the limit of 256, a count of 256 may be listed, while 257 and -1 are too many.
    if (childCount) return *childCount < 0 || *childCount > atspiChildListLimit;
    // A table that does not say how many children it has may have millions.
    return (interfaces & AtspiInterface::table) != 0;
}

namespace {

// Gecko's GetActions answers each action's key binding three times: the names are asked one by one.
void fetchActionNames(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, std::chrono::steady_clock::time_point deadline,
                      bool blameSlowApps) {
    std::vector<AtspiWireCall> calls;
    std::vector<std::pair<AtspiNode*, size_t>> slots;
    for (const auto& node : nodes) {
        if (!node->actionNamesUnreliable) continue;
        // Cleared before the calls go out, so a later fetch does not ask for the names again even
        // if these calls fail.
        node->actionNamesUnreliable = false;
        // At most 32 names are asked for per object; actions beyond that keep what GetActions
        // answered.
        for (size_t index = 0; index < node->actions.size() && index < 32; ++index) {
            calls.push_back({methodCall(node->ref, "org.a11y.atspi.Action", "GetName", DBUS_TYPE_INT32, int32_t(index)), "s"});
            slots.emplace_back(node.get(), index);
        }
    }
    if (calls.empty()) return;
    std::vector<AtspiWireReply> replies = bus.exchange(std::move(calls), deadline, blameSlowApps);
    for (size_t i = 0; i < replies.size(); ++i) {
        auto [node, index] = slots[i];
        // A failed call leaves an empty name in place of the doubtful one. The entry itself stays,
        // so the indexes of the other actions do not shift.
        node->actions[index] = replies[i].ok() ? DBusReplyReader(replies[i].message.get()).string() : "";
    }
}

}  // namespace

void fetchAtspiFields(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields,
                      std::chrono::steady_clock::time_point deadline, bool blameSlowApps) {
    // Groups that depend on the interfaces (or, for the children, on the child count) need the
    // basic facts first: one round trip for those (with every other group that needs no
    // interface), then one for the rest.
    AtspiFieldMask dependent = fields & ~interfaceFreeFields;
    AtspiFieldMask first = fields & interfaceFreeFields;
    // One node without basic facts sends the whole list through two exchanges; the nodes that have
    // them are skipped by `add` in the first.
    bool basicKnown = std::all_of(nodes.begin(), nodes.end(), [](const AtspiNodePtr& n) { return n->has(AtspiField::basic); });
    if (dependent && basicKnown) {
        // The interfaces are known already: everything goes in one round trip.
        runBatch(bus, nodes, fields, std::nullopt, deadline, blameSlowApps);
    } else {
        // The basic facts are fetched even if the caller did not ask for them. For parent and
        // actions on new nodes, the first exchange takes parent and basic, the second actions.
        // Both work against the same deadline, so a slow first one leaves less time for the
        // second.
        if (dependent) first |= fieldBit(AtspiField::basic);
        runBatch(bus, nodes, first, true, deadline, blameSlowApps);
        if (dependent) runBatch(bus, nodes, dependent, false, deadline, blameSlowApps);
    }
    // Must follow the batches: the flag that the names are unreliable is set when the GetActions
    // reply is applied.
    if (fields & fieldBit(AtspiField::actions)) fetchActionNames(bus, nodes, deadline, blameSlowApps);
    if (fields & fieldBit(AtspiField::children)) {
        std::vector<AtspiNode*> many;
        for (const auto& node : nodes) {
            if (node->childWindowPending) many.push_back(node.get());
        }
        if (!many.empty()) readAtspiVisibleChildren(bus, many, deadline);
    }
}

}  // namespace tactory
