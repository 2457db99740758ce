/*
 * Answers accessibility queries about Linux apps by turning AT-SPI objects on the accessibility
 * bus into AX attributes, values and actions. The handle inside an AXElement names a bus object, a
 * process or the whole system; public calls that take an element lock the mutex, pass it through
 * resolve() and then treat system-wide, app root and ordinary objects apart. Facts come through
 * nodeFor() and nodesFor(), which use the app's tree cache between beginTreeRead() and
 * endTreeRead() and ask the app afresh otherwise. Frames of GTK 4 apps also go through
 * windowOrigin() to become screen coordinates.
 */
#include "LinuxAccessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "AccessibilityVocabulary.h"
#include "TextUtilities.h"
#include "AtspiActions.h"
#include "AtspiBus.h"
#include "AtspiNode.h"
#include "AtspiRoleMapping.h"
#include "AtspiTreeCache.h"
#include "AtspiWindowOrigin.h"

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* systemWideIdentity = "atspi:system-wide";
constexpr const char* registryBus = "org.a11y.atspi.Registry";
// The longest one tree read may take in all; reads past it fail at once.
constexpr std::chrono::milliseconds treeReadBudget{5000};
// The time bound of the search for the focused app, which asks every app at once.
constexpr std::chrono::milliseconds focusSearchTimeout{300};

// What an element handle carries: the object, or the process whose app object it stands for
// when the app was not on the bus yet.
struct AtspiElementHandle {
    // Has an empty bus name when the handle stands for a process or for the whole system;
    // resolve() tests exactly that.
    AtspiRef ref;
    // resolve() searches the registry for this process only when the number is above 0 and the
    // reference is empty.
    pid_t pid = 0;
    // Takes precedence over the other two fields, which then hold nothing to look up.
    bool systemWide = false;
};

// The identity is built from the reference alone, so handles made separately for one object carry
// the same identity.
AXElement elementFor(const AtspiRef& ref) {
    return AXElement(ref.identity(), std::make_shared<const AtspiElementHandle>(AtspiElementHandle{ref, 0, false}));
}

// Compares only the path, since each app's root object sits at the same path under its own bus
// name. The registry's root matches as well.
bool isRoot(const AtspiRef& ref) { return ref.path == atspiRootPath; }

// The roles that roleOf() may turn into menu bar items, at the price of a look at the parent.
bool isMenuLike(uint32_t role) {
    return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
           role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

// For these roles the value is 0 or 1 taken from the state bits, so detailFields() saves the fetch
// of the value group even if they have the Value interface.
bool isToggleRole(uint32_t role) {
    return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
           role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

// Lets the number win in valueOf() when an object has both the Value and the Text interface, as a
// spin button may.
bool isRangeRole(uint32_t role) {
    return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_PROGRESS_BAR ||
           role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_DIAL || role == ATSPI_ROLE_LEVEL_BAR ||
           role == ATSPI_ROLE_RATING;
}

// Narrower than isRangeRole(): progress bars, level bars and ratings can be read as numbers but
// are refused by setAttributeValue().
bool isSettableRangeRole(uint32_t role) {
    return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SCROLL_BAR || role == ATSPI_ROLE_SPIN_BUTTON ||
           role == ATSPI_ROLE_DIAL;
}

// Whether an object is on screen; GTK 4 never reports objects as showing, only as visible.
bool isShowing(const AtspiNode& node) {
    return node.hasState(ATSPI_STATE_SHOWING) || node.hasState(ATSPI_STATE_VISIBLE);
}

// Goes through the role mapping instead of a list of its own, so a role mapped to a window there
// also counts as one in windowsOf(), focusedApp() and hitTest().
bool isWindowRole(uint32_t role) { return atspiRoleInfo(role).role == ax::role::window; }

// The seam's role of an object before refinement by its place in the tree.
std::string_view plainRole(const AtspiNode& node) {
    // The mapping sees only the role number, so the multi-line state has to be checked here: the
    // same entry role is a text area with that state and whatever the mapping says without it.
    if ((node.role == ATSPI_ROLE_TEXT || node.role == ATSPI_ROLE_ENTRY) && node.hasState(ATSPI_STATE_MULTI_LINE)) {
        return ax::role::textArea;
    }
    return atspiRoleInfo(node.role).role;
}

AXValue elementList(const std::vector<AtspiRef>& refs) {
    AXValue::List list;
    list.reserve(refs.size());
    for (const auto& ref : refs) list.emplace_back(elementFor(ref));
    return AXValue(std::move(list));
}

std::vector<std::string> nameList(std::initializer_list<std::string_view> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

void appendNames(std::vector<std::string>& into, std::initializer_list<std::string_view> names) {
    into.insert(into.end(), names.begin(), names.end());
}

// Turns an empty string into noValue, so that an object without a name or description reads as
// having none instead of having an empty one.
AXResult<AXValue> nonEmptyString(const std::string& text) {
    if (text.empty()) return AXError::noValue;
    return AXValue(text);
}

// One mutex guards the bus connection, the running tree reads and the cached toolkits and window
// origins. Private methods take no lock themselves and count on the public caller holding it, so a
// new public method must lock before it calls them.
class LinuxAccessibility final : public Accessibility {
public:
    // Without a bus address or a connection the object still exists, with bus_ left null;
    // resolve() then answers apiDisabled. A missing display becomes an empty string, which
    // windowOrigins() takes to mean that there is nothing to open.
    explicit LinuxAccessibility(const LinuxSession& session) : display_(session.display.value_or("")) {
        if (!session.accessibilityBusAddress) {
            problem_ = session.accessibilityBusProblem();
            return;
        }
        bus_ = AtspiBus::connect(*session.accessibilityBusAddress, problem_);
        if (bus_) enableAppCaches();
    }

    bool isProcessTrusted() override {
        std::lock_guard lock(mutex_);
        if (!bus_) return false;
        auto apps = registryApps();
        // A working connection is not enough: with an empty app list the answer is still false.
        return apps.ok() && !apps->empty();
    }

    AXElement applicationElement(pid_t pid) override {
        std::lock_guard lock(mutex_);
        if (bus_) {
            // The identity depends on the outcome: a found app gets that of its root object, while
            // process 4242 without one gets atspi:pid:4242 and keeps it after the app appears.
            if (auto ref = appForProcess(pid)) return elementFor(*ref);
        }
        // The app is not on the bus (yet): a handle that finds it when it is used.
        return AXElement("atspi:pid:" + std::to_string(pid),
                         std::make_shared<const AtspiElementHandle>(AtspiElementHandle{{}, pid, false}));
    }

    // Touches no member, so it needs neither the lock nor a bus connection.
    AXElement systemWideElement() override {
        return AXElement(systemWideIdentity,
                         std::make_shared<const AtspiElementHandle>(AtspiElementHandle{{}, 0, true}));
    }

    AXResult<std::vector<std::string>> attributeNames(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide) {
            return nameList({ax::attribute::role, ax::attribute::focusedApplication, ax::attribute::focusedUIElement, ax::attribute::focusedWindow});
        }
        // An app's names are a fixed list, so they are given without reading any facts of its root
        // object.
        if (isRoot(handle->ref)) {
            return nameList({ax::attribute::role, ax::attribute::roleDescription, ax::attribute::title, ax::attribute::children, ax::attribute::windows,
                                            ax::attribute::focusedWindow, ax::attribute::focusedUIElement, ax::attribute::frontmost});
        }
        AtspiNodePtr node = nodeFor(handle->ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        // A listed name says that the attribute applies, not that it has a value:
        // objectAttribute() answers noValue for a listed description that is empty.
        std::vector<std::string> names = nameList({ax::attribute::role, ax::attribute::roleDescription, ax::attribute::title, ax::attribute::description, ax::attribute::parent,
                                          ax::attribute::children, ax::attribute::enabled, ax::attribute::focused, ax::attribute::selected, ax::attribute::identifier,
                                          ax::attribute::window, ax::attribute::topLevelUIElement});
        std::string_view role = plainRole(*node);
        if (!atspiRoleInfo(node->role).subrole.empty()) names.emplace_back(ax::attribute::subrole);
        if (node->interfaces & AtspiInterface::component) {
            appendNames(names, {ax::attribute::position, ax::attribute::size, ax::attribute::frame});
        }
        // hasValue() and valueOf() must agree on which objects have a value, or the list would
        // promise one that reading then denies.
        if (hasValue(*node)) names.emplace_back(ax::attribute::value);
        if (node->hasState(ATSPI_STATE_EXPANDABLE)) names.emplace_back(ax::attribute::expanded);
        if (role == ax::role::window) appendNames(names, {ax::attribute::minimized, ax::attribute::main});
        if (ax::isRowContainerRole(role)) appendNames(names, {ax::attribute::rows, ax::attribute::visibleChildren});
        if (node->interfaces & AtspiInterface::text) appendNames(names, {ax::attribute::selectedText, ax::attribute::placeholderValue});
        if (node->interfaces & AtspiInterface::hyperlink) names.emplace_back(ax::attribute::url);
        return names;
    }

    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        // A system-wide handle has an empty reference, so it must be sorted out before anything
        // looks at the path or the bus name.
        if (handle->systemWide) return systemWideAttribute(attribute);
        if (isRoot(handle->ref)) return applicationAttribute(handle->ref, attribute);
        return objectAttribute(handle->ref, attribute);
    }

    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isRoot(handle->ref)) return false;
        AtspiNodePtr node = nodeFor(handle->ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        // valueIsSettable() works from interfaces, role and states, which all belong to the basic
        // group, so this one fetch is enough for both attributes.
        if (attribute == ax::attribute::value) return valueIsSettable(*node);
        if (attribute == ax::attribute::focused) {
            // Both are needed: the component interface holds the GrabFocus call that
            // setAttributeValue() makes, and the focusable state says that the object takes focus.
            return bool(node->interfaces & AtspiInterface::component) && node->hasState(ATSPI_STATE_FOCUSABLE);
        }
        return false;
    }

    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isRoot(handle->ref)) return AXError::attributeUnsupported;
        const AtspiRef& ref = handle->ref;
        AtspiNodePtr node = nodeFor(ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        AtspiReply reply;
        if (attribute == ax::attribute::focused) {
            if (!(node->interfaces & AtspiInterface::component)) return AXError::attributeUnsupported;
            auto wanted = value.numberValue();
            // A value that is not a number is the caller's mistake, which is told apart from an
            // object that cannot be focused.
            if (!wanted) return AXError::illegalArgument;
            // Focus can be given, not taken away.
            if (*wanted == 0) return AXError::attributeUnsupported;
            reply = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)"});
        } else if (attribute == ax::attribute::value) {
            // The type of the value picks the interface: the string 42 replaces the text of an
            // editable object, while the number 42 goes to the Value interface. A spin button can
            // thus be set either way if it has both interfaces.
            if (auto text = value.get<std::string>()) {
                if (!(node->interfaces & AtspiInterface::editableText)) return AXError::attributeUnsupported;
                reply = bus_->call({ref.bus, ref.path, "org.a11y.atspi.EditableText", "SetTextContents",
                                    g_variant_new("(s)", text->c_str()), "(b)"});
            } else if (auto number = value.numberValue()) {
                if (!(node->interfaces & AtspiInterface::value) || !isSettableRangeRole(node->role)) {
                    return AXError::attributeUnsupported;
                }
                // CurrentValue is a D-Bus property, not a method, so it is written through the
                // standard Properties interface and wrapped in a variant.
                reply = bus_->call({ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue",
                                                  g_variant_new_double(*number)),
                                    nullptr});
                // Properties.Set sends back an empty reply, so it must leave before the code below
                // unpacks a boolean.
                if (reply.ok()) return AXError::success;
            } else {
                return AXError::illegalArgument;
            }
        } else {
            return AXError::attributeUnsupported;
        }
        // The call going through does not mean that the app obeyed: GrabFocus and SetTextContents
        // both answer with a boolean, and false becomes failure.
        if (!reply.ok()) return reply.error;
        gboolean done = FALSE;
        g_variant_get(reply.body.get(), "(b)", &done);
        return done ? AXError::success : AXError::failure;
    }

    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto actions = actionsOf(element);
        if (!actions.ok()) return actions.error();
        std::vector<std::string> names;
        // These are the translated names from actionsOf(), the same ones that performAction()
        // compares with.
        for (const auto& action : *actions) names.push_back(action.name);
        return names;
    }

    AXError performAction(const AXElement& element, std::string_view action) override {
        std::lock_guard lock(mutex_);
        auto actions = actionsOf(element);
        // actionsOf() speaks in terms of attributes, so its unsupported error is reworded for a
        // caller that asked for an action; other errors pass unchanged.
        if (!actions.ok()) return actions.error() == AXError::attributeUnsupported ? AXError::actionUnsupported
                                                                                   : actions.error();
        auto found = std::find_if(actions->begin(), actions->end(), [&](const AtspiActionName& a) { return a.name == action; });
        if (found == actions->end()) return AXError::actionUnsupported;
        // The raw handle is enough here: system-wide and process handles yield an empty action
        // list and were turned away above, so what remains carries a full object reference.
        const AtspiRef& ref = element.payload<AtspiElementHandle>()->ref;
        // DoAction expects the app's own action number, which is why the translated entry keeps an
        // index instead of relying on its position in the list.
        AtspiReply reply = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Action", "DoAction",
                                       g_variant_new("(i)", found->index), "(b)"});
        if (!reply.ok()) return reply.error;
        gboolean done = FALSE;
        g_variant_get(reply.body.get(), "(b)", &done);
        return done ? AXError::success : AXError::failure;
    }

    AXResult<AXElement> elementAtPosition(const AXElement& applicationOrSystemWide, Point point) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(applicationOrSystemWide);
        if (!handle.ok()) return handle.error();
        std::vector<AtspiRef> apps;
        if (handle->systemWide) {
            auto all = registryApps();
            if (!all.ok()) return all.error();
            // The apps whose windows are at the point, frontmost first; then the focused app;
            // then the rest.
            if (auto* origins = windowOrigins()) {
                // One process may have several connections on the bus, so the inner loop goes on
                // after a match. The search in apps keeps an app from being queried twice.
                for (pid_t pid : origins->processesAt(point)) {
                    for (const auto& app : *all) {
                        if (bus_->processOf(app.bus) == pid && std::find(apps.begin(), apps.end(), app) == apps.end()) {
                            apps.push_back(app);
                        }
                    }
                }
            }
            // Runs after the window lookup, so the focused app is appended only when it was not
            // already found at the point. Without window origins it simply comes first.
            if (auto focused = focusedApp(); focused && std::find(apps.begin(), apps.end(), *focused) == apps.end()) {
                apps.push_back(*focused);
            }
            for (const auto& app : *all) {
                if (std::find(apps.begin(), apps.end(), app) == apps.end()) apps.push_back(app);
            }
        } else {
            // Only the bus name of the given element is used, so passing a button searches its
            // whole app from the root.
            apps.push_back({handle->ref.bus, atspiRootPath});
        }
        // The first app with a hit wins and the later ones are not asked, so the order built above
        // decides between overlapping windows.
        for (const auto& app : apps) {
            if (auto hit = hitTest(app, point)) return elementFor(*hit);
        }
        return AXError::noValue;
    }

    AXResult<pid_t> processIdentifier(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        // The system-wide element belongs to no single process, so the question itself is wrong,
        // unlike an app whose process cannot be found.
        if (handle->systemWide) return AXError::illegalArgument;
        auto pid = bus_->processOf(handle->ref.bus);
        if (!pid) return AXError::invalidUIElement;
        return *pid;
    }

    void beginTreeRead(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(applicationElement);
        if (!handle.ok() || handle->systemWide) return;
        const std::string& busName = handle->ref.bus;
        TreeRead& read = trees_[busName];
        // Only the outermost call loads. A nested one raises the depth from 1 to 2 and leaves the
        // deadline alone, so nesting does not stretch the budget.
        if (read.depth++ > 0) return;
        read.deadline = Clock::now() + treeReadBudget;
        read.cache = std::make_unique<AtspiTreeCache>(*bus_, busName);
        read.origins.clear();
        // Asked once before the load, so that the filter, which runs for one node after another,
        // does not look up the toolkit each time.
        bool identifiers = publishesIdentifiers(busName);
        // Bounds the bulk load at two call timeouts, or less if the budget ends sooner. What is
        // left of the budget serves the fetches on demand that follow.
        read.cache->load([this, identifiers](const AtspiNode& node) { return detailFields(node, identifiers); },
                         std::min(read.deadline, Clock::now() + AtspiBus::callTimeout * 2));
    }

    void endTreeRead(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolve(applicationElement);
        if (!handle.ok() || handle->systemWide) return;
        auto found = trees_.find(handle->ref.bus);
        if (found == trees_.end()) return;
        // Erasing the entry drops the cache and the origins at once; nodes still held by a shared
        // pointer live on, but later reads ask the app again.
        if (--found->second.depth <= 0) trees_.erase(found);
    }

private:
    // One running bulk read of an app, shared by the nested reads of that app.
    struct TreeRead {
        // Counts the beginTreeRead() calls that have not been ended yet.
        int depth = 0;
        // Set by the outermost begin only. It caps the fetches that nodeFor() and fetchMany() make
        // during the read.
        Clock::time_point deadline;
        // Null until beginTreeRead() has made it; activeRead() takes a null cache as no active
        // read.
        std::unique_ptr<AtspiTreeCache> cache;
        // An entry without a point means that the origin was looked for and not found, so the
        // search is not repeated during this read.
        std::unordered_map<std::string, std::optional<Point>> origins;  // by top-level path
    };

    // Makes GTK 3 apps publish their object cache: at-spi2-atk starts it only once some client
    // listens for events. A focus listener is the cheapest: focus changes are rare.
    // The registry answers only after telling every app, so the reply is not waited for.
    void enableAppCaches() {
        // The arguments are the event name, an array of zero strings and an empty string; the
        // array is built as its own variant, which the at sign in the format asks for.
        bus_->send({registryBus, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
                    g_variant_new("(s@ass)", "object:state-changed:focused", g_variant_new_strv(nullptr, 0), ""),
                    nullptr});
    }

    // Turns an element into a handle with a usable reference, unless it is system-wide. The found
    // reference is not written back into the element, so a process handle searches the registry
    // again at each use and starts to work once its app has joined the bus.
    AXResult<AtspiElementHandle> resolve(const AXElement& element) {
        const auto* handle = element.payload<AtspiElementHandle>();
        if (!handle) return AXError::invalidUIElement;
        if (!bus_) return AXError::apiDisabled;
        if (handle->systemWide || !handle->ref.bus.empty()) return *handle;
        if (handle->pid > 0) {
            if (auto ref = appForProcess(handle->pid)) return AtspiElementHandle{*ref, handle->pid, false};
        }
        return AXError::invalidUIElement;
    }

    AXResult<std::vector<AtspiRef>> registryApps() {
        AtspiNode registry;
        registry.ref = {registryBus, atspiRootPath};
        auto node = std::make_shared<AtspiNode>(registry);
        // Asks the registry directly and not through nodeFor(), so the list is fresh on each call
        // and shows apps that have just started or quit.
        fetchAtspiFields(*bus_, {node}, fieldBit(AtspiField::children), Clock::now() + AtspiBus::callTimeout);
        if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
        std::vector<AtspiRef> apps;
        // Keeps only the bus name of each child and sets the root path itself, so that references
        // to apps compare equal wherever they were made.
        for (const auto& child : node->children) apps.push_back({child.bus, atspiRootPath});
        return apps;
    }

    std::optional<AtspiRef> appForProcess(pid_t pid) {
        auto apps = registryApps();
        if (!apps.ok()) return std::nullopt;
        for (const auto& app : *apps) {
            // The first connection of the process wins. A process with no connection in the list
            // gives nullopt, just as a failed registry read does.
            if (bus_->processOf(app.bus) == pid) return app;
        }
        return std::nullopt;
    }

    TreeRead* activeRead(const std::string& busName) {
        // Uses find, because operator[] would add an empty entry for each app that is merely asked
        // about. The returned pointer survives the insertion of other apps, as unordered_map keeps
        // its elements in place, but not the erase in endTreeRead().
        auto found = trees_.find(busName);
        return found == trees_.end() || !found->second.cache ? nullptr : &found->second;
    }

    // The node of an object with at least the groups of `fields` fetched: from the tree read when
    // one is active for its app (and kept there), else freshly from the app.
    AtspiNodePtr nodeFor(const AtspiRef& ref, AtspiFieldMask fields) {
        if (TreeRead* read = activeRead(ref.bus)) {
            AtspiNodePtr node = read->cache->node(ref.path);
            // If basic and value are wanted and only basic is fetched, the value bit remains and
            // leads to a fetch. When nothing remains the app is not contacted, even after the
            // deadline has passed.
            if ((fields & ~node->fetched) != 0) {
                auto deadline = std::min(read->deadline, Clock::now() + AtspiBus::callTimeout);
                fetchAtspiFields(*bus_, {node}, fields, deadline);
            }
            return node;
        }
        // Outside a tree read the node belongs to the caller alone and nothing is remembered, so
        // two calls for the same object make two fetches.
        auto node = std::make_shared<AtspiNode>();
        node->ref = ref;
        fetchAtspiFields(*bus_, {node}, fields, Clock::now() + AtspiBus::callTimeout);
        return node;
    }

    void fetchMany(const std::vector<AtspiNodePtr>& nodes, AtspiFieldMask fields, const std::string& busName) {
        std::vector<AtspiNodePtr> missing;
        for (const auto& node : nodes) {
            // Only nodes lacking a wanted group go into the batch; those the bulk read has
            // completed cost nothing.
            if (fields & ~node->fetched) missing.push_back(node);
        }
        if (missing.empty()) return;
        auto deadline = Clock::now() + AtspiBus::callTimeout;
        // The read's own deadline may be nearer than one call timeout, and the nearer one counts.
        if (TreeRead* read = activeRead(busName)) deadline = std::min(deadline, read->deadline);
        fetchAtspiFields(*bus_, missing, fields, deadline);
    }

    std::vector<AtspiNodePtr> nodesFor(const std::vector<AtspiRef>& refs, AtspiFieldMask fields) {
        std::vector<AtspiNodePtr> nodes;
        if (refs.empty()) return nodes;
        TreeRead* read = activeRead(refs.front().bus);
        for (const auto& ref : refs) {
            AtspiNodePtr node;
            // The cache is keyed by path alone, so a reference to another app must stay out of it
            // or it would be mixed up with an object at the same path.
            if (read && ref.bus == read->cache->busName()) {
                node = read->cache->node(ref.path);
            } else {
                node = std::make_shared<AtspiNode>();
                node->ref = ref;
            }
            // Nodes are added in the order of the references, including those whose fetch then
            // fails, so callers must check the error of each node.
            nodes.push_back(node);
        }
        fetchMany(nodes, fields, refs.front().bus);
        return nodes;
    }

    // The groups a tree read fetches in bulk for a node: what the walk will read of it.
    AtspiFieldMask detailFields(const AtspiNode& node, bool identifiers) {
        // Works on facts of the basic group, which the tree cache has read by the time it calls
        // this.
        AtspiFieldMask fields = identifiers ? fieldBit(AtspiField::identifier) : 0;
        std::string_view role = plainRole(node);
        if (node.interfaces & AtspiInterface::component) fields |= fieldBit(AtspiField::extents);
        if (node.interfaces & AtspiInterface::action) fields |= fieldBit(AtspiField::actions);
        if ((node.interfaces & AtspiInterface::value) && !isToggleRole(node.role)) fields |= fieldBit(AtspiField::value);
        // Labels often have the Text interface too, but valueOf() uses the name of a static text
        // when there is one, so only unnamed ones need their text read.
        if ((node.interfaces & AtspiInterface::text) &&
            (ax::isTextEntryRole(role) || (role == ax::role::staticText && node.name.empty()))) {
            fields |= fieldBit(AtspiField::text);
        }
        if (ax::isTextEntryRole(role)) fields |= fieldBit(AtspiField::attributes);
        if (node.interfaces & AtspiInterface::hyperlink) fields |= fieldBit(AtspiField::url);
        return fields;
    }

    // The seam's role and subrole, with the refinements that depend on the parent.
    std::pair<std::string, std::string> roleOf(const AtspiNode& node) {
        AtspiRoleInfo info = atspiRoleInfo(node.role);
        std::string role(plainRole(node));
        std::string subrole(info.subrole);
        // Other roles keep what plainRole() gave them, which spares them the lookup of the parent.
        if (isMenuLike(node.role)) {
            if (!node.has(AtspiField::parent)) {
                // During a tree read this fills in the very node passed in; outside one it returns
                // a new node. The parent must therefore be read from the result and not from the
                // argument.
                auto withParent = nodeFor(node.ref, fieldBit(AtspiField::parent));
                if (withParent->parent) {
                    auto parent = nodeFor(*withParent->parent, fieldBit(AtspiField::basic));
                    if (parent->role == ATSPI_ROLE_MENU_BAR) role = ax::role::menuBarItem;
                }
            } else if (node.parent) {
                auto parent = nodeFor(*node.parent, fieldBit(AtspiField::basic));
                // Menus and items directly in a menu bar are its items (File, Edit, ...).
                if (parent->role == ATSPI_ROLE_MENU_BAR) role = ax::role::menuBarItem;
            }
        }
        return {role, subrole};
    }

    // Tells whether valueOf() has a case for the object, without fetching the value. The last
    // clause covers a named label without the Text interface, whose name is its value.
    bool hasValue(const AtspiNode& node) {
        std::string_view role = plainRole(node);
        return isToggleRole(node.role) || node.role == ATSPI_ROLE_PAGE_TAB || (node.interfaces & AtspiInterface::value) ||
               ((node.interfaces & AtspiInterface::text) && (ax::isTextEntryRole(role) || role == ax::role::staticText)) ||
               (role == ax::role::staticText && !node.name.empty());
    }

    bool valueIsSettable(const AtspiNode& node) {
        // The interface alone is not enough, since a read-only field can have it too; the editable
        // state decides.
        if ((node.interfaces & AtspiInterface::editableText) && node.hasState(ATSPI_STATE_EDITABLE)) return true;
        return (node.interfaces & AtspiInterface::value) && isSettableRangeRole(node.role) &&
               (node.hasState(ATSPI_STATE_ENABLED) || node.hasState(ATSPI_STATE_SENSITIVE));
    }

    AXResult<AXValue> valueOf(const AtspiRef& ref) {
        AtspiNodePtr node = nodeFor(ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        std::string_view role = plainRole(*node);
        // Toggles: whether they are on, as 0 or 1.
        if (isToggleRole(node->role) || node->role == ATSPI_ROLE_PAGE_TAB) {
            bool on = node->role == ATSPI_ROLE_PAGE_TAB
                          ? node->hasState(ATSPI_STATE_SELECTED)
                          : node->hasState(ATSPI_STATE_CHECKED) || node->hasState(ATSPI_STATE_PRESSED);
            return AXValue(int64_t(on ? 1 : 0));
        }
        // A spin button with both interfaces takes this branch because of its role, while an
        // object outside the range roles that has both goes on to its name or text.
        if ((node->interfaces & AtspiInterface::value) && (isRangeRole(node->role) || !(node->interfaces & AtspiInterface::text))) {
            // Outside a tree read this replaces the node with one that was asked only for the
            // value group, so role, name and interfaces are used before it.
            node = nodeFor(ref, fieldBit(AtspiField::value));
            if (node->error(AtspiField::value) != AXError::success) return node->error(AtspiField::value);
            if (!node->currentValue) return AXError::noValue;
            return AXValue(*node->currentValue);
        }
        // Static texts show their words as their value; the name is the text when there is one.
        if (role == ax::role::staticText && !node->name.empty()) return AXValue(node->name);
        if ((node->interfaces & AtspiInterface::text) && (ax::isTextEntryRole(role) || role == ax::role::staticText)) {
            node = nodeFor(ref, fieldBit(AtspiField::text));
            if (node->error(AtspiField::text) != AXError::success) return node->error(AtspiField::text);
            // An empty field has the value of an empty string, unlike titles and descriptions,
            // where empty means noValue.
            return AXValue(node->text.value_or(""));
        }
        return AXError::noValue;
    }

    // The object's frame in screen coordinates.
    AXResult<Rect> frameOf(const AtspiRef& ref) {
        AtspiNodePtr node = nodeFor(ref, fieldBit(AtspiField::extents));
        if (node->error(AtspiField::extents) != AXError::success) return node->error(AtspiField::extents);
        if (!node->extents) return AXError::noValue;
        Rect frame = *node->extents;
        // Other toolkits' extents are taken as screen coordinates already, so they are returned as
        // they came.
        if (!reportsWindowRelative(ref.bus)) return frame;
        auto origin = windowOrigin(ref);
        // Without the origin the frame would still be relative to its window, and passing it on
        // would place the object wrongly on the screen, so the caller gets an error.
        if (!origin) return AXError::cannotComplete;
        // Extents at (12, 40) in a window whose origin is (100, 200) become (112, 240); the size
        // stays the same.
        frame.origin.x += origin->x;
        frame.origin.y += origin->y;
        return frame;
    }

    struct Toolkit {
        // Lowercased by toolkitOf(), so comparisons must use lowercase names. Empty when the app
        // gave none.
        std::string name;
        std::string version;
    };

    // The app's toolkit, asked once per app (again when the app did not answer).
    Toolkit toolkitOf(const std::string& busName) {
        // Known apps are answered from the map, which matters because frameOf() asks for each
        // object it places.
        if (auto found = toolkits_.find(busName); found != toolkits_.end()) return found->second;
        std::vector<AtspiCall> calls;
        // The order here fixes the order of the replies: texts[0] is the name and texts[1] the
        // version.
        for (const char* name : {"ToolkitName", "Version"}) {
            calls.push_back({busName, atspiRootPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.a11y.atspi.Application", name), "(v)"});
        }
        auto replies = bus_->callAll(std::move(calls), Clock::now() + AtspiBus::callTimeout);
        std::string texts[2];
        bool answered = true;
        for (int i = 0; i < 2; ++i) {
            if (!replies[i].ok()) {
                // Only cannotComplete counts as no answer and keeps the result out of the map. An
                // app that replies with another error has answered, and its empty text is
                // remembered.
                answered = answered && replies[i].error != AXError::cannotComplete;
                continue;
            }
            // Unpacking the variant hands over a reference that must be released. The string
            // inside belongs to it, so the text is copied before the release, and its type is
            // checked first because the getter requires a string.
            GVariant* value = nullptr;
            g_variant_get(replies[i].body.get(), "(v)", &value);
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) texts[i] = g_variant_get_string(value, nullptr);
            if (value) g_variant_unref(value);
        }
        Toolkit toolkit{asciiLowercased(texts[0]), texts[1]};
        if (answered) toolkits_[busName] = toolkit;
        return toolkit;
    }

    // GTK 4 places its objects relative to their window.
    bool reportsWindowRelative(const std::string& busName) {
        Toolkit toolkit = toolkitOf(busName);
        // Tests for a prefix including the dot, so 4.14.2 matches while 3.24.1 and 40.1 do not. An
        // unknown version counts as reporting screen coordinates.
        return toolkit.name == "gtk" && toolkit.version.rfind("4.", 0) == 0;
    }

    // GTK 3 and 4 leave every AccessibleId empty and Qt 5 has none: a tree read does not ask.
    bool publishesIdentifiers(const std::string& busName) {
        Toolkit toolkit = toolkitOf(busName);
        // An app with an unknown toolkit is asked for its identifiers, as an empty name matches
        // neither.
        return toolkit.name != "gtk" && toolkit.name != "qt";
    }

    // The top-level window an object belongs to (the object itself for a window).
    std::optional<AtspiRef> topLevelOf(const AtspiRef& ref) {
        AtspiRef current = ref;
        // Climbs from parent to parent until the next step would be the app root. The bound of 256
        // steps ends the walk if an app reports parents that form a circle.
        for (int depth = 0; depth < 256; ++depth) {
            AtspiNodePtr node = nodeFor(current, fieldBit(AtspiField::parent));
            if (node->error(AtspiField::parent) != AXError::success || !node->parent) return std::nullopt;
            // Tested before moving up, so the result is the child of the root and a window returns
            // itself.
            if (isRoot(*node->parent)) return current;
            current = *node->parent;
        }
        return std::nullopt;
    }

    std::optional<Point> windowOrigin(const AtspiRef& ref) {
        auto top = topLevelOf(ref);
        if (!top) return std::nullopt;
        TreeRead* read = activeRead(ref.bus);
        if (read) {
            // Objects of one window share the entry, so only the first of them pays for the
            // search. The stored value may be empty, which repeats the earlier failure.
            if (auto found = read->origins.find(top->path); found != read->origins.end()) return found->second;
        }
        AtspiNodePtr window = nodeFor(*top, fieldBit(AtspiField::basic) | fieldBit(AtspiField::extents));
        std::optional<Point> origin;
        auto pid = bus_->processOf(ref.bus);
        // windowOrigins() has to run first, since it opens the connection that the next line uses
        // through origins_.
        if (windowOrigins() && pid && window->extents) {
            // The window is looked up by process, title and size, so the name and the extents must
            // both have been fetched above.
            origin = origins_->contentOrigin(*pid, window->name, window->extents->size);
            // Makes the result the point to add to any extents in this window. With content at
            // (100, 80) and window extents starting at (-26, -23) it becomes (126, 103), and
            // frameOf() then puts the window itself back at (100, 80).
            if (origin) {
                // The window's own extents are relative to itself too.
                origin->x -= window->extents->origin.x;
                origin->y -= window->extents->origin.y;
            }
        }
        // Stored even when empty, so a window that cannot be found is searched for only once in a
        // tree read.
        if (read) read->origins[top->path] = origin;
        return origin;
    }

    AtspiWindowOrigins* windowOrigins() {
        // The flag is set before the attempt, so a display that cannot be opened is tried once and
        // not again for each frame. Callers then get null and must check for it.
        if (!origins_ && !display_.empty() && !originsTried_) {
            originsTried_ = true;
            origins_ = AtspiWindowOrigins::open(display_);
        }
        return origins_.get();
    }

    AXResult<std::vector<AtspiActionName>> actionsOf(const AXElement& element) {
        auto handle = resolve(element);
        if (!handle.ok()) return handle.error();
        // Apps and the system-wide element have no actions of their own, which is an empty list
        // and not an error.
        if (handle->systemWide || isRoot(handle->ref)) return std::vector<AtspiActionName>{};
        AtspiNodePtr node = nodeFor(handle->ref, fieldBit(AtspiField::actions));
        AXError error = node->error(AtspiField::actions);
        // An object without the action interface is a normal object with nothing to perform, so it
        // yields an empty list, provided that its basic facts were read without an error.
        if (error == AXError::attributeUnsupported && node->error(AtspiField::basic) == AXError::success) {
            return std::vector<AtspiActionName>{};
        }
        if (error != AXError::success) return error;
        return axActionsForAtspiActions(node->actions);
    }

    std::vector<AtspiNodePtr> windowsOf(const AtspiRef& app) {
        AtspiNodePtr root = nodeFor(app, fieldBit(AtspiField::children));
        std::vector<AtspiNodePtr> windows;
        for (auto& child : nodesFor(root->children, fieldBit(AtspiField::basic))) {
            // Leaves out children that failed to answer but keeps hidden windows; hitTest() and
            // the windows attribute filter those by their own rules.
            if (child->error(AtspiField::basic) == AXError::success && isWindowRole(child->role)) windows.push_back(child);
        }
        return windows;
    }

    std::optional<AtspiRef> activeWindowOf(const AtspiRef& app) {
        for (const auto& window : windowsOf(app)) {
            if (window->hasState(ATSPI_STATE_ACTIVE)) return window->ref;
        }
        return std::nullopt;
    }

    // The app with the active window, asking every app at once.
    std::optional<AtspiRef> focusedApp() {
        // Looks at fresh nodes throughout and not at running tree reads, so the result follows the
        // focus as it is now.
        auto apps = registryApps();
        if (!apps.ok()) return std::nullopt;
        std::vector<AtspiNodePtr> roots;
        for (const auto& app : *apps) {
            auto node = std::make_shared<AtspiNode>();
            node->ref = app;
            roots.push_back(node);
        }
        // Healthy apps answer these in milliseconds; one that does not must not hold up the
        // reads of every other app for a whole call bound.
        auto deadline = Clock::now() + focusSearchTimeout;
        fetchAtspiFields(*bus_, roots, fieldBit(AtspiField::children), deadline, false);
        std::vector<AtspiNodePtr> windows;
        // Collects the windows of all apps into one list, so that the second round is a single
        // batch too, however many apps there are.
        for (const auto& root : roots) {
            for (const auto& child : root->children) {
                auto node = std::make_shared<AtspiNode>();
                node->ref = child;
                windows.push_back(node);
            }
        }
        // The second round gets its own 300 ms, so the whole search can take about 600 ms plus the
        // registry read before it.
        fetchAtspiFields(*bus_, windows, fieldBit(AtspiField::basic), Clock::now() + focusSearchTimeout, false);
        for (const auto& window : windows) {
            // The first active window in registry order decides, and its bus name leads back to
            // the app's root object.
            if (isWindowRole(window->role) && window->hasState(ATSPI_STATE_ACTIVE)) return AtspiRef{window->ref.bus, atspiRootPath};
        }
        return std::nullopt;
    }

    // The focused object of an app: the object with the focused state in its active window.
    std::optional<AtspiRef> focusedElementOf(const AtspiRef& app) {
        auto active = activeWindowOf(app);
        if (!active) return std::nullopt;
        // Owns the cache made for this one search when no tree read is running; the plain pointer
        // below refers to whichever cache is used.
        std::unique_ptr<AtspiTreeCache> temporary;
        AtspiTreeCache* cache = nullptr;
        if (TreeRead* read = activeRead(app.bus)) {
            cache = read->cache.get();
        } else {
            temporary = std::make_unique<AtspiTreeCache>(*bus_, app.bus);
            // An empty mask asks for no details: the tree with its states and parents is all this
            // search needs.
            temporary->load([](const AtspiNode&) { return AtspiFieldMask(0); }, Clock::now() + AtspiBus::callTimeout);
            cache = temporary.get();
        }
        std::optional<AtspiRef> focused;
        cache->forEach([&](const AtspiNode& node) {
            // forEach() cannot be stopped early, so once an object is found the remaining visits
            // return at once.
            if (focused || !node.has(AtspiField::basic) || !node.hasState(ATSPI_STATE_FOCUSED)) return;
            // A window can carry the focused state itself, but it is an object within it that is
            // wanted.
            if (node.ref == *active) return;
            // Only an object inside the active window counts.
            const AtspiNode* current = &node;
            // An entry in a box in the active window takes two steps: its parent, the box, is not
            // the window, but the parent of the box is, so the entry is the result. A focused
            // object in another window never meets the active one and is dropped.
            for (int depth = 0; depth < 256 && current->parent; ++depth) {
                if (*current->parent == *active) {
                    focused = node.ref;
                    return;
                }
                // Must be find() and not node(): the latter would insert a missing parent into the
                // map while forEach() is iterating over it.
                AtspiNodePtr parent = cache->find(current->parent->path);
                if (!parent) return;
                current = parent.get();
            }
        });
        return focused;
    }

    std::optional<AtspiRef> hitTest(const AtspiRef& app, Point point) {
        auto windows = windowsOf(app);
        // Puts active windows first, as they are the likeliest to be on top; the stable sort keeps
        // the app's own order among the rest.
        std::stable_sort(windows.begin(), windows.end(), [](const AtspiNodePtr& a, const AtspiNodePtr& b) {
            return a->hasState(ATSPI_STATE_ACTIVE) && !b->hasState(ATSPI_STATE_ACTIVE);
        });
        bool relative = reportsWindowRelative(app.bus);
        for (const auto& window : windows) {
            if (!isShowing(*window)) continue;
            auto frame = frameOf(window->ref);
            // Both the frame and the point are in screen coordinates here; the point is converted
            // only after the window is known to contain it.
            if (!frame.ok() || !frame->contains(point)) continue;
            Point query = point;
            uint32_t coordinates = 0;  // screen
            if (relative) {
                auto origin = windowOrigin(window->ref);
                if (!origin) continue;
                // The reverse of the addition in frameOf(): the screen point (150, 260) in a
                // window with origin (100, 200) is asked for as (50, 60).
                query = {point.x - origin->x, point.y - origin->y};
                coordinates = 1;  // window
            }
            AtspiRef current = window->ref;
            // An object may answer with a container, so the question is put again to each answer
            // until it names itself or nothing. The 64 steps bound the descent when objects keep
            // pointing to one another.
            for (int depth = 0; depth < 64; ++depth) {
                AtspiReply reply = bus_->call(
                    {current.bus, current.path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                     g_variant_new("(iiu)", gint32(saturatingTruncatedInt64(query.x)),
                                   gint32(saturatingTruncatedInt64(query.y)), coordinates),
                     "((so))"});
                // A failed call ends the descent but not the search: the deepest object reached so
                // far is the hit, at the least the window.
                if (!reply.ok()) break;
                GVariant* pair = g_variant_get_child_value(reply.body.get(), 0);
                const char *bus = nullptr, *path = nullptr;
                // The two strings are borrowed from the pair, so they are copied into the
                // reference before the pair is released.
                g_variant_get(pair, "(&s&o)", &bus, &path);
                AtspiRef next{bus ? bus : "", path ? path : ""};
                g_variant_unref(pair);
                if (next.isNull() || next == current) break;
                current = next;
            }
            return current;
        }
        return std::nullopt;
    }

    AXResult<AXValue> systemWideAttribute(std::string_view attribute) {
        if (attribute == ax::attribute::role) return AXValue(ax::role::systemWide);
        // Unsupported names are turned away here, before focusedApp() puts its questions to every
        // app.
        if (attribute != ax::attribute::focusedApplication && attribute != ax::attribute::focusedUIElement && attribute != ax::attribute::focusedWindow) {
            return AXError::attributeUnsupported;
        }
        auto app = focusedApp();
        if (!app) return AXError::noValue;
        if (attribute == ax::attribute::focusedApplication) return AXValue(elementFor(*app));
        // The focused window and the focused object are those of the focused app, so the app's own
        // code answers for them.
        return applicationAttribute(*app, attribute);
    }

    AXResult<AXValue> applicationAttribute(const AtspiRef& app, std::string_view attribute) {
        if (attribute == ax::attribute::role) return AXValue(ax::role::application);
        if (attribute == ax::attribute::roleDescription) return AXValue(atspiLocalizedRoleName(ATSPI_ROLE_APPLICATION));
        if (attribute == ax::attribute::title) {
            AtspiNodePtr node = nodeFor(app, fieldBit(AtspiField::basic));
            if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
            return nonEmptyString(node->name);
        }
        if (attribute == ax::attribute::children || attribute == ax::attribute::windows) {
            AtspiNodePtr root = nodeFor(app, fieldBit(AtspiField::children));
            if (root->error(AtspiField::children) != AXError::success) return root->error(AtspiField::children);
            // Returned unfiltered, so the children can include hidden windows that the windows
            // attribute leaves out.
            if (attribute == ax::attribute::children) return elementList(root->children);
            std::vector<AtspiRef> windows;
            for (const auto& window : windowsOf(app)) {
                // Hidden windows (closed menus, withdrawn dialogs) are not the app's windows.
                if (window->hasState(ATSPI_STATE_VISIBLE) || window->hasState(ATSPI_STATE_SHOWING) ||
                    window->hasState(ATSPI_STATE_ICONIFIED)) {
                    // A minimized window is kept although it is not on screen, since it still
                    // belongs to the app.
                    windows.push_back(window->ref);
                }
            }
            return elementList(windows);
        }
        if (attribute == ax::attribute::focusedWindow) {
            auto active = activeWindowOf(app);
            if (!active) return AXError::noValue;
            return AXValue(elementFor(*active));
        }
        if (attribute == ax::attribute::focusedUIElement) {
            auto focused = focusedElementOf(app);
            if (!focused) return AXError::noValue;
            return AXValue(elementFor(*focused));
        }
        // An app counts as frontmost when one of its windows is active; an app that cannot be read
        // has none and gives false.
        if (attribute == ax::attribute::frontmost) return AXValue(activeWindowOf(app).has_value());
        // GTK and Qt keep their menu bars inside their windows, where the walk finds them.
        if (attribute == ax::attribute::menuBar) return AXError::noValue;
        return AXError::attributeUnsupported;
    }

    AXResult<AXValue> objectAttribute(const AtspiRef& ref, std::string_view attribute) {
        // Read for whatever attribute is asked, so an object that is gone gives its error first,
        // even for an unknown name.
        AtspiNodePtr node = nodeFor(ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        std::string_view plain = plainRole(*node);

        // The reported role includes the refinement by the parent, while the decisions below use
        // the plain role, which needs no further fetch.
        if (attribute == ax::attribute::role) return AXValue(roleOf(*node).first);
        if (attribute == ax::attribute::subrole) {
            std::string subrole = roleOf(*node).second;
            if (subrole.empty()) return AXError::noValue;
            return AXValue(subrole);
        }
        if (attribute == ax::attribute::roleDescription) return AXValue(atspiLocalizedRoleName(node->role));
        if (attribute == ax::attribute::title) {
            // The words of a static text are its value, as everywhere else in this vocabulary.
            if (plain == ax::role::staticText) return AXError::noValue;
            // In GTK 4 apps such a name is not a title worth showing. The name is tested first
            // because finding the toolkit may need a call to the app.
            if (looksLikeWidgetClassName(node->name) && reportsWindowRelative(ref.bus)) return AXError::noValue;
            return nonEmptyString(node->name);
        }
        if (attribute == ax::attribute::description) return nonEmptyString(node->description);
        if (attribute == ax::attribute::help) return AXError::noValue;
        if (attribute == ax::attribute::value) return valueOf(ref);
        // GTK 4 reports only "sensitive" for objects that can be used.
        if (attribute == ax::attribute::enabled) {
            return AXValue(node->hasState(ATSPI_STATE_ENABLED) || node->hasState(ATSPI_STATE_SENSITIVE));
        }
        if (attribute == ax::attribute::focused) return AXValue(node->hasState(ATSPI_STATE_FOCUSED));
        if (attribute == ax::attribute::selected) return AXValue(node->hasState(ATSPI_STATE_SELECTED));
        if (attribute == ax::attribute::expanded) {
            // A collapsed expander is expandable but not expanded and gives false; an object with
            // neither state does not support the attribute at all.
            if (!node->hasState(ATSPI_STATE_EXPANDABLE) && !node->hasState(ATSPI_STATE_EXPANDED)) {
                return AXError::attributeUnsupported;
            }
            return AXValue(node->hasState(ATSPI_STATE_EXPANDED));
        }
        if (attribute == ax::attribute::minimized || attribute == ax::attribute::main) {
            if (plain != ax::role::window) return AXError::attributeUnsupported;
            return AXValue(attribute == ax::attribute::minimized ? node->hasState(ATSPI_STATE_ICONIFIED)
                                                      : node->hasState(ATSPI_STATE_ACTIVE));
        }
        if (attribute == ax::attribute::position || attribute == ax::attribute::size || attribute == ax::attribute::frame) {
            // Position and size are taken from the one full frame, so an error in finding the
            // frame is reported for either.
            auto frame = frameOf(ref);
            if (!frame.ok()) return frame.error();
            if (attribute == ax::attribute::position) return AXValue(frame->origin);
            if (attribute == ax::attribute::size) return AXValue(frame->size);
            return AXValue(*frame);
        }
        if (attribute == ax::attribute::parent) {
            node = nodeFor(ref, fieldBit(AtspiField::parent));
            if (node->error(AtspiField::parent) != AXError::success) return node->error(AtspiField::parent);
            if (!node->parent) return AXError::noValue;
            return AXValue(elementFor(*node->parent));
        }
        if (attribute == ax::attribute::window || attribute == ax::attribute::topLevelUIElement) {
            // A window gives itself here, as topLevelOf() stops below the app root.
            auto top = topLevelOf(ref);
            if (!top) return AXError::noValue;
            return AXValue(elementFor(*top));
        }
        if (attribute == ax::attribute::children || attribute == ax::attribute::rows || attribute == ax::attribute::visibleChildren) {
            node = nodeFor(ref, fieldBit(AtspiField::children));
            if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
            if (attribute == ax::attribute::children) {
                if (node->role != ATSPI_ROLE_COMBO_BOX) return elementList(node->children);
                // A GTK 3 combo box keeps its closed popup menu as a child; like the menus of
                // other pop-up buttons, it is not part of the box until it opens.
                std::vector<AtspiRef> shown;
                for (const auto& child : nodesFor(node->children, fieldBit(AtspiField::basic))) {
                    // A menu whose facts could not be read is kept, because only a successful read
                    // can show that it is closed.
                    bool closedMenu = (child->role == ATSPI_ROLE_MENU || child->role == ATSPI_ROLE_POPUP_MENU) &&
                                      child->error(AtspiField::basic) == AXError::success &&
                                      !child->hasState(ATSPI_STATE_SHOWING);
                    if (!closedMenu) shown.push_back(child->ref);
                }
                return elementList(shown);
            }
            // The plain role was taken before the node was replaced by the one asked for its
            // children, so it is still the role of the container.
            if (!ax::isRowContainerRole(plain)) return AXError::attributeUnsupported;
            std::vector<AtspiRef> chosen;
            for (const auto& child : nodesFor(node->children, fieldBit(AtspiField::basic))) {
                if (child->error(AtspiField::basic) != AXError::success) continue;
                // Rows are chosen by role and visible children by state. For a shown header and
                // three rows, one of them hidden, rows gives the three rows and visibleChildren
                // the header and two rows.
                bool wanted = attribute == ax::attribute::rows ? atspiRoleInfo(child->role).role == ax::role::row
                                                    : isShowing(*child);
                if (wanted) chosen.push_back(child->ref);
            }
            return elementList(chosen);
        }
        if (attribute == ax::attribute::identifier) {
            // Only a tree read skips the question, since there it would cost time for each object;
            // a single query outside one still asks the app.
            if (activeRead(ref.bus) && !publishesIdentifiers(ref.bus)) return AXError::noValue;
            node = nodeFor(ref, fieldBit(AtspiField::identifier));
            if (node->error(AtspiField::identifier) != AXError::success) return node->error(AtspiField::identifier);
            if (!node->identifier) return AXError::noValue;
            return AXValue(*node->identifier);
        }
        if (attribute == ax::attribute::url) {
            node = nodeFor(ref, fieldBit(AtspiField::url));
            if (node->error(AtspiField::url) != AXError::success) return node->error(AtspiField::url);
            if (!node->url) return AXError::noValue;
            return AXValue(AXURL{*node->url});
        }
        if (attribute == ax::attribute::placeholderValue) {
            // Only text fields show a placeholder; labels have the Text interface too.
            if (!(node->interfaces & AtspiInterface::text) || !ax::isTextEntryRole(plain)) return AXError::attributeUnsupported;
            node = nodeFor(ref, fieldBit(AtspiField::attributes));
            if (node->error(AtspiField::attributes) != AXError::success) return node->error(AtspiField::attributes);
            // The placeholder is an entry in the object's attribute map, so a field without one
            // gives noValue, as does an empty one.
            auto found = node->attributes.find("placeholder-text");
            if (found == node->attributes.end()) return AXError::noValue;
            return nonEmptyString(found->second);
        }
        if (attribute == ax::attribute::selectedText) return selectedText(*node);
        return AXError::attributeUnsupported;
    }

    AXResult<AXValue> selectedText(const AtspiNode& node) {
        if (!(node.interfaces & AtspiInterface::text)) return AXError::attributeUnsupported;
        const AtspiRef& ref = node.ref;
        // Asks for selection number 0, the first one. An illegalArgument error is read as there
        // being no such selection, which is an ordinary answer and becomes noValue.
        AtspiReply range = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Text", "GetSelection", g_variant_new("(i)", 0), "(ii)"});
        if (!range.ok()) return range.error == AXError::illegalArgument ? AXError::noValue : range.error;
        gint32 start = 0, end = 0;
        g_variant_get(range.body.get(), "(ii)", &start, &end);
        // The end lies just past the last character: 3 and 8 select five characters, while 4 and 4
        // are only a caret position.
        if (end <= start) return AXError::noValue;
        AtspiReply text = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", start, end), "(s)"});
        if (!text.ok()) return text.error;
        const char* words = nullptr;
        // The words are borrowed from the reply, which lives until the return, by when they have
        // been copied into the result.
        g_variant_get(text.body.get(), "(&s)", &words);
        return nonEmptyString(words ? words : "");
    }

    std::string display_;
    std::string problem_;
    // Null when there is no accessibility bus. resolve() and the public methods that do not call
    // it check this before anything else uses it.
    std::unique_ptr<AtspiBus> bus_;
    std::unique_ptr<AtspiWindowOrigins> origins_;
    // Tells a display that failed to open from one that has not been tried, as origins_ is null in
    // both cases.
    bool originsTried_ = false;
    std::recursive_mutex mutex_;
    // Keyed by bus name; an entry exists only between the outermost begin and its end.
    std::unordered_map<std::string, TreeRead> trees_;
    // Keyed by bus name and kept for the life of this object. Holds only apps that answered.
    std::unordered_map<std::string, Toolkit> toolkits_;
};

}  // namespace

// Always returns an object, also when the bus cannot be reached; calls on its elements then report
// apiDisabled.
std::unique_ptr<Accessibility> makeLinuxAccessibility(const LinuxSession& session) {
    return std::make_unique<LinuxAccessibility>(session);
}

}  // namespace tactory
