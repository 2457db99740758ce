/*
 * Reads groups of facts about many AT-SPI objects with as few round trips as possible. Each
 * requested group becomes one or more D-Bus calls, paired by position with a function that writes
 * the reply into its node. All calls of a batch go out together, and errors are kept per node and
 * group. Groups that need an interface can be asked for only after the basic group has told which
 * interfaces the object has, so a fetch takes one or two batches.
 */
#include "AtspiNode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <functional>

#include "AtspiBus.h"

namespace tactory {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// Groups answered by every object, and the interface each other group needs.
constexpr AtspiFieldMask interfaceFreeFields = fieldBit(AtspiField::basic) | fieldBit(AtspiField::parent) |
                                               fieldBit(AtspiField::children) | fieldBit(AtspiField::identifier) |
                                               fieldBit(AtspiField::attributes);

// Zero means that no interface is needed. It would match no bit in a node's interfaces, so
// runBatch tests for interface-free groups before it uses this.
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

// Property replies arrive boxed in a variant whatever the property's type, so the type has to be
// checked after unboxing.
AtspiCall propertyCall(const AtspiRef& ref, const char* interface, const char* property) {
    return {ref.bus, ref.path, propertiesInterface, "Get", g_variant_new("(ss)", interface, property), "(v)"};
}

AtspiCall methodCall(const AtspiRef& ref, const char* interface, const char* method, GVariant* parameters,
                     const char* replyType) {
    return {ref.bus, ref.path, interface, method, parameters, replyType};
}

// The value inside a property reply "(v)".
VariantPtr propertyValue(const AtspiReply& reply) {
    GVariant* boxed = nullptr;
    g_variant_get(reply.body.get(), "(v)", &boxed);
    return VariantPtr(boxed);
}

// A missing value or one of another type becomes an empty string, so a wrongly typed name does not
// fail the group.
std::string stringOf(GVariant* value) {
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(value, nullptr);
}

// The `&` formats lend pointers into the data of `pair`, so the reference has to be built before
// the caller releases `pair`.
AtspiRef refOf(GVariant* pair) {
    const char* bus = nullptr;
    const char* path = nullptr;
    g_variant_get(pair, "(&s&o)", &bus, &path);
    return {bus ? bus : "", path ? path : ""};
}

// One pending reply and what to do with it.
struct Pending {
    // Not owned: the node list given to runBatch keeps the node alive until the replies are
    // applied.
    AtspiNode* node;
    // Selects the error slot that a failed call is written to.
    AtspiField field;
    std::function<void(AtspiNode&, const AtspiReply&)> apply;
};

// Queues the calls of one group. The basic group takes five calls and each other group one, so a
// group can succeed in part.
void addCalls(AtspiNode& node, AtspiField field, std::vector<AtspiCall>& calls, std::vector<Pending>& pending) {
    const AtspiRef& ref = node.ref;
    // The only place that grows the two lists, always by one entry each, so that a call and its
    // handler share an index.
    auto add = [&](AtspiCall call, std::function<void(AtspiNode&, const AtspiReply&)> apply) {
        calls.push_back(std::move(call));
        pending.push_back({&node, field, std::move(apply)});
    };
    switch (field) {
    case AtspiField::basic:
        add(methodCall(ref, accessibleInterface, "GetRole", nullptr, "(u)"),
            [](AtspiNode& n, const AtspiReply& r) { g_variant_get(r.body.get(), "(u)", &n.role); });
        add(propertyCall(ref, accessibleInterface, "Name"),
            [](AtspiNode& n, const AtspiReply& r) { n.name = stringOf(propertyValue(r).get()); });
        add(propertyCall(ref, accessibleInterface, "Description"),
            [](AtspiNode& n, const AtspiReply& r) { n.description = stringOf(propertyValue(r).get()); });
        add(methodCall(ref, accessibleInterface, "GetState", nullptr, "(au)"), [](AtspiNode& n, const AtspiReply& r) {
            GVariantIter* iter = nullptr;
            g_variant_get(r.body.get(), "(au)", &iter);
            guint32 word = 0;
            uint64_t states = 0;
            // The state set comes as 32-bit words, low word first: bit 1 of the second word
            // becomes state 33. The limit of two words keeps the shift below 64, and the cast
            // widens the word before it is shifted.
            for (int index = 0; index < 2 && g_variant_iter_next(iter, "u", &word); ++index) {
                states |= static_cast<uint64_t>(word) << (32 * index);
            }
            g_variant_iter_free(iter);
            n.states = states;
        });
        add(methodCall(ref, accessibleInterface, "GetInterfaces", nullptr, "(as)"), [](AtspiNode& n, const AtspiReply& r) {
            GVariantIter* iter = nullptr;
            g_variant_get(r.body.get(), "(as)", &iter);
            const char* name = nullptr;
            uint32_t bits = 0;
            while (g_variant_iter_next(iter, "&s", &name)) bits |= atspiInterfaceBit(name);
            g_variant_iter_free(iter);
            // Interfaces missing from the table add no bit, so they leave no trace here. This mask
            // later decides which other groups are asked for.
            n.interfaces = bits;
        });
        break;
    case AtspiField::parent:
        add(propertyCall(ref, accessibleInterface, "Parent"), [](AtspiNode& n, const AtspiReply& r) {
            VariantPtr value = propertyValue(r);
            // Cleared first, so that a null reference or an unexpected type leaves the node
            // without a parent.
            n.parent.reset();
            if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) {
                AtspiRef parent = refOf(value.get());
                if (!parent.isNull()) n.parent = parent;
            }
        });
        break;
    case AtspiField::children:
        add(methodCall(ref, accessibleInterface, "GetChildren", nullptr, "(a(so))"), [](AtspiNode& n, const AtspiReply& r) {
            // g_variant_get_child_value returns a new reference, so the list and each pair are
            // released by hand below.
            GVariant* list = g_variant_get_child_value(r.body.get(), 0);
            n.children.clear();
            gsize count = g_variant_n_children(list);
            n.children.reserve(count);
            for (gsize index = 0; index < count; ++index) {
                GVariant* pair = g_variant_get_child_value(list, index);
                AtspiRef child = refOf(pair);
                g_variant_unref(pair);
                // Null references are dropped, so an index into `children` can be lower than the
                // index the app uses for the same child.
                if (!child.isNull()) n.children.push_back(std::move(child));
            }
            g_variant_unref(list);
        });
        break;
    case AtspiField::extents:
        add(methodCall(ref, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u), "((iiii))"),
            [](AtspiNode& n, const AtspiReply& r) {
                gint32 x = 0, y = 0, width = 0, height = 0;
                g_variant_get(r.body.get(), "((iiii))", &x, &y, &width, &height);
                // Objects that are not showing report the smallest integer as their position.
                if (x == INT32_MIN || y == INT32_MIN || width < 0 || height < 0) {
                    // The group's error stays success, which tells an object without a usable
                    // place from a failed call.
                    n.extents.reset();
                } else {
                    n.extents = Rect{{double(x), double(y)}, {double(width), double(height)}};
                }
            });
        break;
    case AtspiField::actions:
        add(methodCall(ref, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))"), [](AtspiNode& n, const AtspiReply& r) {
            GVariantIter* iter = nullptr;
            g_variant_get(r.body.get(), "(a(sss))", &iter);
            const char *name = nullptr, *description = nullptr, *keys = nullptr;
            n.actions.clear();
            while (g_variant_iter_next(iter, "(&s&s&s)", &name, &description, &keys)) n.actions.emplace_back(name);
            g_variant_iter_free(iter);
        });
        break;
    case AtspiField::value:
        add(propertyCall(ref, "org.a11y.atspi.Value", "CurrentValue"), [](AtspiNode& n, const AtspiReply& r) {
            VariantPtr value = propertyValue(r);
            n.currentValue.reset();
            // A value that is not a double leaves the field empty and raises no error.
            if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) n.currentValue = g_variant_get_double(value.get());
        });
        break;
    case AtspiField::text:
        // An end offset of -1 asks for everything up to the end of the text.
        add(methodCall(ref, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)"),
            [](AtspiNode& n, const AtspiReply& r) {
                const char* text = nullptr;
                g_variant_get(r.body.get(), "(&s)", &text);
                n.text = text ? text : "";
            });
        break;
    case AtspiField::identifier:
        add(propertyCall(ref, accessibleInterface, "AccessibleId"), [](AtspiNode& n, const AtspiReply& r) {
            std::string id = stringOf(propertyValue(r).get());
            // An empty id counts as having none, so callers need to test only the optional.
            n.identifier = id.empty() ? std::nullopt : std::optional(id);
        });
        break;
    case AtspiField::attributes:
        add(methodCall(ref, accessibleInterface, "GetAttributes", nullptr, "(a{ss})"), [](AtspiNode& n, const AtspiReply& r) {
            GVariantIter* iter = nullptr;
            g_variant_get(r.body.get(), "(a{ss})", &iter);
            const char *key = nullptr, *value = nullptr;
            n.attributes.clear();
            while (g_variant_iter_next(iter, "{&s&s}", &key, &value)) n.attributes[key] = value;
            g_variant_iter_free(iter);
        });
        break;
    case AtspiField::url:
        // Asks for the link's first anchor, index 0. An empty address is stored as no address.
        add(methodCall(ref, "org.a11y.atspi.Hyperlink", "GetURI", g_variant_new("(i)", 0), "(s)"),
            [](AtspiNode& n, const AtspiReply& r) {
                const char* uri = nullptr;
                g_variant_get(r.body.get(), "(&s)", &uri);
                n.url = uri && *uri ? std::optional<std::string>(uri) : std::nullopt;
            });
        break;
    case AtspiField::count:
        break;
    }
}

// Fetches the groups of `fields` that are interface-free (`interfaceFree` true), that need an
// interface (false), or both (absent).
void runBatch(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields,
              std::optional<bool> interfaceFree, std::chrono::steady_clock::time_point deadline,
              bool blameSlowApps) {
    // Entry i of `pending` handles the reply to entry i of `calls`.
    std::vector<AtspiCall> calls;
    std::vector<Pending> pending;
    for (const auto& node : nodes) {
        for (uint32_t f = 0; f < static_cast<uint32_t>(AtspiField::count); ++f) {
            auto field = static_cast<AtspiField>(f);
            // Groups the node already has are skipped, so nodes with and without them can share a
            // batch.
            if (!(fields & fieldBit(field)) || node->has(field)) continue;
            bool free = interfaceFreeFields & fieldBit(field);
            if (interfaceFree && free != *interfaceFree) continue;
            // Marked before the calls go out and whatever their result, so a failed group also
            // counts as fetched and only its error tells the difference.
            node->fetched |= fieldBit(field);
            node->errors[f] = AXError::success;
            // Relies on the interfaces from the basic group. Without the needed bit no call is
            // made, and the error is settled here.
            if (!free && !(node->interfaces & interfaceNeeded(field))) {
                // When the basic group failed, the missing bit proves nothing about the object, so
                // that failure is passed on. If it timed out, for example, the extents report the
                // same error instead of attributeUnsupported.
                node->errors[f] = node->has(AtspiField::basic) && node->error(AtspiField::basic) != AXError::success
                                      ? node->error(AtspiField::basic)
                                      : AXError::attributeUnsupported;
                continue;
            }
            addCalls(*node, field, calls, pending);
        }
    }
    // Replies are matched to `pending` by index alone, so they must come back in the order of the
    // calls.
    std::vector<AtspiReply> replies = bus.callAll(std::move(calls), deadline, blameSlowApps);
    for (size_t index = 0; index < replies.size(); ++index) {
        Pending& slot = pending[index];
        auto& error = slot.node->errors[static_cast<size_t>(slot.field)];
        if (replies[index].ok()) {
            // Applied even if another call of the same group failed. A node can therefore hold a
            // name although its basic group carries an error.
            slot.apply(*slot.node, replies[index]);
        } else if (error == AXError::success) {
            // The first failed call of a group decides the group's error.
            error = replies[index].error;
        }
    }
}

}  // namespace

// Names are compared in full, and an unknown one gives 0, which changes nothing when it is or-ed
// into a mask.
uint32_t atspiInterfaceBit(const char* name) {
    static const std::pair<const char*, uint32_t> table[] = {
        {"org.a11y.atspi.Action", AtspiInterface::action},
        {"org.a11y.atspi.Component", AtspiInterface::component},
        {"org.a11y.atspi.Text", AtspiInterface::text},
        {"org.a11y.atspi.EditableText", AtspiInterface::editableText},
        {"org.a11y.atspi.Value", AtspiInterface::value},
        {"org.a11y.atspi.Hyperlink", AtspiInterface::hyperlink},
        {"org.a11y.atspi.Selection", AtspiInterface::selection},
        {"org.a11y.atspi.Table", AtspiInterface::table},
        {"org.a11y.atspi.Application", AtspiInterface::application},
    };
    for (const auto& [interfaceName, bit] : table) {
        if (std::strcmp(interfaceName, name) == 0) return bit;
    }
    return 0;
}

// Asking for children and extents on new nodes gives a first batch with children and basic, then a
// second with extents. Both batches share one deadline, so a slow first one leaves less time for
// the second.
void fetchAtspiFields(AtspiBus& bus, const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields,
                      std::chrono::steady_clock::time_point deadline, bool blameSlowApps) {
    // Groups that depend on the interfaces need the basic facts first: one round trip for those
    // (with every other group that needs no interface), then one for the rest.
    AtspiFieldMask dependent = fields & ~interfaceFreeFields;
    AtspiFieldMask first = fields & interfaceFreeFields;
    // One node without the basic group is enough to send the whole list through two batches.
    bool basicKnown = std::all_of(nodes.begin(), nodes.end(), [](const AtspiNodePtr& n) { return n->has(AtspiField::basic); });
    if (dependent && basicKnown) {
        // The interfaces are known already: everything goes in one round trip.
        runBatch(bus, nodes, fields, std::nullopt, deadline, blameSlowApps);
        return;
    }
    // The basic group is added even if the caller did not ask for it, as the second batch reads
    // the interfaces from it. Nodes that already have it are not asked again.
    if (dependent) first |= fieldBit(AtspiField::basic);
    runBatch(bus, nodes, first, true, deadline, blameSlowApps);
    if (dependent) runBatch(bus, nodes, dependent, false, deadline, blameSlowApps);
}

}  // namespace tactory
