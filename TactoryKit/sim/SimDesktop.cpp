/*
 * Answers the questions services ask about the simulated desktop and applies the changes actions
 * make to it. An element handle goes through resolve, which turns it into an app index and a node
 * index; isAlive then tells whether that node can be reached, and runEffects carries out an action
 * on it, handing focus and window changes to moveFocus, setWindowOpen and bringToFront. Nodes
 * store attributes under interned numbers, so a name goes through AttributeTable before a node is
 * asked for it. The methods here share apps, windowOrder and the event log without taking the
 * mutex themselves, so it has to be held around a call or a sequence of calls.
 */
#include "SimDesktop.h"

#include "AccessibilityVocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tactory::sim {
namespace {

// Read in both directions, by name and by code. Success has no entry, so neither lookup can answer
// it and a desktop file cannot declare it as an error.
const std::pair<const char*, AXError> errorNames[] = {
    {"failure", AXError::failure},
    {"illegalArgument", AXError::illegalArgument},
    {"invalidUIElement", AXError::invalidUIElement},
    {"invalidUIElementObserver", AXError::invalidUIElementObserver},
    {"cannotComplete", AXError::cannotComplete},
    {"attributeUnsupported", AXError::attributeUnsupported},
    {"actionUnsupported", AXError::actionUnsupported},
    {"notificationUnsupported", AXError::notificationUnsupported},
    {"notImplemented", AXError::notImplemented},
    {"notificationAlreadyRegistered", AXError::notificationAlreadyRegistered},
    {"notificationNotRegistered", AXError::notificationNotRegistered},
    {"apiDisabled", AXError::apiDisabled},
    {"noValue", AXError::noValue},
};

}  // namespace

// The vocabulary is interned first, into an empty table, so that each name gets its place in
// ax::attribute::all as its number. The attr constants were computed from those same places at
// compile time; interning anything earlier would make them point at other names.
AttributeTable::AttributeTable() {
    // The slots must exist before the first intern, because find masks with the slot count minus
    // one. The count has to be a power of two for that mask to work.
    slots_.assign(64, -1);
    for (std::string_view name : ax::attribute::all) intern(name);
}

// Samples four characters and the length. For "AXTitle" (length 7) it takes 'T' at 2, 'i' at 3,
// 'e' at 6 and 'l' at 5. Names that collide cost extra probes but no wrong answer, since find
// compares the whole text.
size_t AttributeTable::quickHash(std::string_view name) {
    size_t n = name.size();
    size_t hash = n * 0x9E3779B1u;
    // An empty name has no characters to sample, and n - 1 below would wrap around.
    if (n == 0) return hash;
    auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    // Most names start with "AX": the characters after it, the middle and the end tell them apart.
    hash ^= at(n > 2 ? 2 : 0) * 0x85EBCA6Bu;
    hash ^= at(n / 2) * 0xC2B2AE35u;
    hash ^= at(n - 1) * 0x27D4EB2Fu;
    hash ^= at(n > 1 ? n - 2 : 0) * 0x165667B1u;
    // The callers keep just the low bits of the hash, so the high bits are folded into them.
    return hash ^ (hash >> 15);
}

// Linear probing from the hashed slot. The name must already be in names_, and the loop ends
// because intern keeps at least half of the slots empty.
void AttributeTable::insertSlot(AttributeID id) {
    size_t mask = slots_.size() - 1;
    size_t slot = quickHash(names_[id]) & mask;
    while (slots_[slot] >= 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<int32_t>(id);
}

// Returns the existing number or gives out the next one. names_ is only appended to, so a number
// stays valid for the life of the table.
AttributeID AttributeTable::intern(std::string_view name) {
    if (auto found = find(name)) return *found;
    auto id = static_cast<AttributeID>(names_.size());
    names_.emplace_back(name);
    // Keeps the table at most half full. With 64 slots the 33rd name (66 > 64) doubles it to 128
    // and places all ids again, the new one included, which is why the other branch alone inserts
    // a single id.
    if (names_.size() * 2 > slots_.size()) {
        slots_.assign(slots_.size() * 2, -1);
        for (AttributeID known = 0; known < names_.size(); ++known) insertSlot(known);
    } else {
        insertSlot(id);
    }
    return id;
}

// Nothing is removed from the table, so the first empty slot on the probe path proves that the
// name is absent.
std::optional<AttributeID> AttributeTable::find(std::string_view name) const {
    size_t mask = slots_.size() - 1;
    for (size_t slot = quickHash(name) & mask; slots_[slot] >= 0; slot = (slot + 1) & mask) {
        if (names_[static_cast<size_t>(slots_[slot])] == name) return static_cast<AttributeID>(slots_[slot]);
    }
    return std::nullopt;
}

std::optional<AXError> axErrorFromName(const std::string& name) {
    for (const auto& [text, error] : errorNames) {
        if (name == text) return error;
    }
    return std::nullopt;
}

// Compares as 64-bit numbers, so a code outside the enum's range matches nothing instead of being
// narrowed into a wrong error.
std::optional<AXError> axErrorFromCode(int64_t code) {
    for (const auto& entry : errorNames) {
        if (static_cast<int64_t>(entry.second) == code) return entry.second;
    }
    return std::nullopt;
}

// Null means the attribute is not declared, which differs from a declared attribute holding
// AXNull. The pointer goes into the node's vector and may dangle once setAttribute appends.
const AXValue* Node::attribute(AttributeID name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

// An existing attribute is replaced in place, so the declared order survives writes; a new one
// goes to the end.
void Node::setAttribute(AttributeID name, AXValue value) {
    for (auto& [key, current] : attributes) {
        if (key == name) {
            current = std::move(value);
            return;
        }
    }
    attributes.emplace_back(name, std::move(value));
}

// Answers for the window node itself, not for elements inside it: those have windowSlot -1. To get
// an element's window, pass its `window` field; -1 gives null.
const Window* App::windowOfNode(int node) const {
    if (node < 0 || static_cast<size_t>(node) >= nodes.size()) return nullptr;
    int slot = nodes[static_cast<size_t>(node)].windowSlot;
    return slot < 0 ? nullptr : &windows[static_cast<size_t>(slot)];
}

// as_const selects the const overload; without it this function would call itself.
Window* App::windowOfNode(int node) { return const_cast<Window*>(std::as_const(*this).windowOfNode(node)); }

App* Desktop::appByPID(pid_t pid) {
    auto index = appIndexByPID(pid);
    return index ? &apps[*index] : nullptr;
}

// Finds apps that are not running as well, so callers that need a live app must check `running`.
std::optional<size_t> Desktop::appIndexByPID(pid_t pid) const {
    for (size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].info.pid == pid) return i;
    }
    return std::nullopt;
}

// resolve splits at the first slash, so a node id may contain slashes itself: "42/a/b" is node
// "a/b" of process 42.
std::string Desktop::identityOf(pid_t pid, const std::string& nodeID) { return std::to_string(pid) + "/" + nodeID; }

// Has no slash, so resolve answers nothing for it.
std::string Desktop::systemWideIdentity() { return "@system-wide"; }

AXElement Desktop::handle(size_t app, int node) const {
    const Node& target = apps[app].nodes[static_cast<size_t>(node)];
    // The hint owns nothing: it is only compared with the addresses of this desktop's nodes.
    return AXElement(target.identity, std::shared_ptr<const void>(std::shared_ptr<const void>(), &target));
}

// Tries the address hint first and falls back to parsing the identity. Success means the node
// exists; whether it can be reached is for isAlive to say.
std::optional<NodeRef> Desktop::resolve(const AXElement& element) const {
    const std::string& identity = element.identity();
    if (const Node* hint = element.payload<Node>()) {
        // Compared as integers, because ordering pointers into different arrays has no defined
        // result.
        auto address = reinterpret_cast<uintptr_t>(hint);
        for (size_t app = 0; app < apps.size(); ++app) {
            const std::vector<Node>& nodes = apps[app].nodes;
            auto first = reinterpret_cast<uintptr_t>(nodes.data());
            if (address < first || address >= first + nodes.size() * sizeof(Node)) continue;
            if ((address - first) % sizeof(Node) != 0) break;
            size_t index = (address - first) / sizeof(Node);
            // The address alone proves little, since memory can be reused by another desktop's
            // nodes; the identity has to agree as well.
            if (nodes[index].identity == identity) return NodeRef{app, static_cast<int>(index)};
            break;
        }
    }
    auto slash = identity.find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    pid_t pid = 0;
    for (size_t i = 0; i < slash; ++i) {
        char c = identity[i];
        // Tested before the multiplication, so the largest possible result is 100000000 * 10 + 9,
        // which still fits a 32-bit pid.
        if (c < '0' || c > '9' || pid > 100000000) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    auto app = appIndexByPID(pid);
    if (!app) return std::nullopt;
    auto found = apps[*app].nodeByID.find(identity.substr(slash + 1));
    if (found == apps[*app].nodeByID.end()) return std::nullopt;
    return NodeRef{*app, found->second};
}

// Climbs the parent links up to the application element, so one hidden ancestor or a closed window
// makes everything below it unreachable.
bool Desktop::isAlive(const NodeRef& ref) const {
    const App& app = apps[ref.app];
    if (!app.running) return false;
    for (int node = ref.node; node >= 0; node = app.nodes[static_cast<size_t>(node)].parent) {
        const Node& current = app.nodes[static_cast<size_t>(node)];
        if (current.hidden) return false;
        if (current.kind == NodeKind::window) {
            const Window* window = app.windowOfNode(node);
            if (!window || !window->open) return false;
        }
    }
    return true;
}

// Asks more than isAlive does: the app must not be hidden, and the window must be neither off
// screen nor minimized. The minimized state is read from the attribute, so a write to it counts at
// once.
bool Desktop::isWindowOnScreen(size_t appIndex, size_t windowIndex) const {
    const App& app = apps[appIndex];
    const Window& window = app.windows[windowIndex];
    if (!app.running || app.info.isHidden || !window.open || !window.onScreen) return false;
    const Node& node = app.nodes[static_cast<size_t>(window.node)];
    if (node.hidden) return false;
    if (const AXValue* minimized = node.attribute(attr::minimized); minimized && minimized->numberValue().value_or(0) != 0) {
        return false;
    }
    return true;
}

// Higher layers come first. The sort is stable, so windows of one layer keep their order: layers
// 0, 3, 0 for A, B, C become B, A, C.
void Desktop::sortWindowOrder() {
    std::stable_sort(windowOrder.begin(), windowOrder.end(), [this](const auto& a, const auto& b) {
        return apps[a.first].windows[a.second].layer > apps[b.first].windows[b.second].layer;
    });
}

// Splits the order into moved and remaining entries, each keeping its relative order. The final
// sort puts higher layers back in front, so a raised window passes those of its own layer and
// below, not those above.
void Desktop::bringToFront(size_t app, std::optional<size_t> window) {
    std::vector<std::pair<size_t, size_t>> moved;
    std::vector<std::pair<size_t, size_t>> rest;
    for (const auto& entry : windowOrder) {
        bool matches = entry.first == app && (!window || entry.second == *window);
        (matches ? moved : rest).push_back(entry);
    }
    moved.insert(moved.end(), rest.begin(), rest.end());
    windowOrder = std::move(moved);
    sortWindowOrder();
}

// A node of -1 clears the focused element and leaves the focused window as it is. The application
// element belongs to no window, so focusing it leaves the window alone too.
void Desktop::moveFocus(size_t appIndex, int node) {
    App& app = apps[appIndex];
    app.focusedElement = node;
    if (node >= 0) {
        int window = app.nodes[static_cast<size_t>(node)].window;
        if (window >= 0) app.focusedWindow = window;
    }
}

namespace {

// The items of a container whose selection the container reports: its children and its declared rows.
std::vector<int> selectableItems(const Desktop& desktop, size_t appIndex, int container) {
    const App& app = desktop.apps[appIndex];
    const Node& node = app.nodes[static_cast<size_t>(container)];
    std::vector<int> items = node.children;
    if (const AXValue* rows = node.attribute(attr::rows)) {
        if (auto elements = rows->elementList()) {
            for (const AXElement& row : *elements) {
                auto ref = desktop.resolve(row);
                // A row may also be a child, or belong to another app; neither may add a second or
                // foreign entry.
                if (ref && ref->app == appIndex && std::find(items.begin(), items.end(), ref->node) == items.end()) items.push_back(ref->node);
            }
        }
    }
    return items;
}

}  // namespace

// Carries a write of the container's list down to its items; itemSelectionWritten goes the other
// way.
void Desktop::selectionListWritten(size_t appIndex, int container) {
    App& app = apps[appIndex];
    Node& node = app.nodes[static_cast<size_t>(container)];
    std::vector<AXElement> selected;
    for (AttributeID list : {attr::selectedChildren, attr::selectedRows}) {
        if (const AXValue* value = node.attribute(list); value && value->elementList()) {
            auto elements = *value->elementList();
            selected.insert(selected.end(), elements.begin(), elements.end());
        }
    }
    AXValue::List asValues(selected.begin(), selected.end());
    for (AttributeID list : {attr::selectedChildren, attr::selectedRows}) {
        // Lists that are not declared stay undeclared, since setAttribute would add them.
        if (node.attribute(list)) node.setAttribute(list, asValues);
    }
    for (int item : selectableItems(*this, appIndex, container)) {
        AXElement handleOfItem = handle(appIndex, item);
        bool isSelected = std::find(selected.begin(), selected.end(), handleOfItem) != selected.end();
        Node& itemNode = app.nodes[static_cast<size_t>(item)];
        // A selected item gains the attribute if it lacks it. An unselected one is set to false
        // when it already has the attribute, so plain children do not start reporting a selection.
        if (isSelected || itemNode.attribute(attr::selected)) itemNode.setAttribute(attr::selected, isSelected);
    }
}

// Rebuilds the parent's lists from the flags of all its items. Their order is that of
// selectableItems, not the order of selection.
void Desktop::itemSelectionWritten(size_t appIndex, int item) {
    App& app = apps[appIndex];
    int container = app.nodes[static_cast<size_t>(item)].parent;
    if (container < 0) return;
    Node& parent = app.nodes[static_cast<size_t>(container)];
    if (!parent.attribute(attr::selectedChildren) && !parent.attribute(attr::selectedRows)) return;
    AXValue::List selected;
    for (int candidate : selectableItems(*this, appIndex, container)) {
        const AXValue* value = app.nodes[static_cast<size_t>(candidate)].attribute(attr::selected);
        if (value && value->numberValue().value_or(0) != 0) selected.push_back(handle(appIndex, candidate));
    }
    for (AttributeID list : {attr::selectedChildren, attr::selectedRows}) {
        if (parent.attribute(list)) parent.setAttribute(list, selected);
    }
}

// Opening also focuses the window and brings it forward. Closing drops the focus held inside it
// and passes window focus to the app's frontmost window that is open and accessible, or to none. A
// node that is not a window changes nothing.
void Desktop::setWindowOpen(size_t appIndex, int windowNode, bool open) {
    App& app = apps[appIndex];
    Window* window = app.windowOfNode(windowNode);
    if (!window) return;
    window->open = open;
    if (open) {
        app.focusedWindow = windowNode;
        bringToFront(appIndex, static_cast<size_t>(window - app.windows.data()));
        return;
    }
    if (app.focusedElement >= 0 && app.nodes[static_cast<size_t>(app.focusedElement)].window == windowNode) {
        app.focusedElement = -1;
    }
    if (app.focusedWindow == windowNode) {
        app.focusedWindow = -1;
        for (const auto& entry : windowOrder) {
            if (entry.first == appIndex && app.windows[entry.second].open && app.windows[entry.second].accessible) {
                app.focusedWindow = app.windows[entry.second].node;
                break;
            }
        }
    }
}

// Effects run in order, and a later one sees what an earlier one changed. Nodes are not added
// here, so references to them stay valid throughout.
void Desktop::runEffects(const NodeRef& ref, const std::vector<Effect>& effects) {
    App& app = apps[ref.app];
    for (const Effect& effect : effects) {
        int target = ref.node;
        if (!effect.target.empty()) {
            auto found = app.nodeByID.find(effect.target);
            if (found == app.nodeByID.end()) continue;  // checked when the file was loaded
            target = found->second;
        }
        Node& node = app.nodes[static_cast<size_t>(target)];
        switch (effect.kind) {
        case Effect::Kind::setAttribute:
            // Focus is held by the app rather than in the node's attributes, so a true value goes
            // through moveFocus.
            if (effect.attribute == attr::focused) {
                if (effect.value.numberValue().value_or(0) != 0) moveFocus(ref.app, target);
            } else {
                node.setAttribute(effect.attribute, effect.value);
            }
            break;
        case Effect::Kind::toggleAttribute: {
            const AXValue* current = node.attribute(effect.attribute);
            // The value keeps its type: integer 5 becomes 0, 0.0 becomes 1.0. A missing value, or
            // one of another type, becomes true.
            AXValue next = true;
            if (current && current->is<int64_t>()) next = int64_t{*current->get<int64_t>() == 0 ? 1 : 0};
            else if (current && current->is<double>()) next = *current->get<double>() == 0 ? 1.0 : 0.0;
            else if (current && current->is<bool>()) next = !*current->get<bool>();
            node.setAttribute(effect.attribute, next);
            break;
        }
        case Effect::Kind::insertText: {
            const AXValue* current = node.attribute(attr::value);
            // The text is appended at the end; a value that is not a string counts as empty.
            std::string text = current && current->is<std::string>() ? *current->get<std::string>() : std::string();
            node.setAttribute(attr::value, text + effect.text);
            break;
        }
        case Effect::Kind::focus:
            moveFocus(ref.app, target);
            break;
        case Effect::Kind::select:
            if (node.parent >= 0) {
                Node& parent = app.nodes[static_cast<size_t>(node.parent)];
                for (int sibling : parent.children) {
                    Node& other = app.nodes[static_cast<size_t>(sibling)];
                    // Siblings that do not declare the attribute are left without it.
                    if (sibling != target && other.attribute(attr::selected)) other.setAttribute(attr::selected, false);
                }
                for (AttributeID list : {attr::selectedChildren, attr::selectedRows}) {
                    if (parent.attribute(list)) parent.setAttribute(list, AXValue::List{handle(ref.app, target)});
                }
            }
            node.setAttribute(attr::selected, true);
            break;
        case Effect::Kind::show:
            node.hidden = false;
            break;
        case Effect::Kind::hide:
            node.hidden = true;
            if (app.focusedElement == target) app.focusedElement = -1;
            break;
        case Effect::Kind::openWindow:
        case Effect::Kind::closeWindow:
        case Effect::Kind::raise: {
            // Any element of a window can be the target. The application element has none, so the
            // lookup gives null and the effect does nothing.
            int windowNode = node.kind == NodeKind::window ? target : node.window;
            Window* window = app.windowOfNode(windowNode);
            if (!window) break;
            if (effect.kind == Effect::Kind::raise) {
                app.focusedWindow = windowNode;
                bringToFront(ref.app, static_cast<size_t>(window - app.windows.data()));
            } else {
                setWindowOpen(ref.app, windowNode, effect.kind == Effect::Kind::openWindow);
            }
            break;
        }
        case Effect::Kind::activate:
            frontmost = app.info.pid;
            bringToFront(ref.app, std::nullopt);
            break;
        case Effect::Kind::quit:
            // The nodes stay in place, but isAlive now refuses all of them.
            app.running = false;
            break;
        }
    }
}

double Desktop::virtualSeconds() const { return static_cast<double>(clockNanoseconds.load()) / 1e9; }

// Stamps the event, appends it to the log file if one is named, then keeps it in memory.
void Desktop::record(nlohmann::json event) {
    event["seq"] = nextSequence_++;
    event["time"] = virtualSeconds();
    if (const char* path = std::getenv("TACTORY_SIM_EVENT_LOG"); path && *path) {
        // Text that is not valid UTF-8 gets replacement characters; the default handler would
        // throw.
        std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        FILE* file = std::fopen(path, "a");
        bool written = file && std::fwrite(line.data(), 1, line.size(), file) == line.size();
        // Buffered data may reach the file only at closing, so a failing close is a failed write
        // too.
        if (file && std::fclose(file) != 0) written = false;
        // A log that cannot be written is said once, on standard error, rather than lost in silence.
        if (!written && !logFailureReported_) {
            logFailureReported_ = true;
            std::fprintf(stderr, "tactory: cannot append to the simulated desktop's event log %s\n", path);
        }
    }
    events_.push_back(std::move(event));
    if (events_.size() > keptEvents) events_.pop_front();
}

std::vector<nlohmann::json> Desktop::events() const { return {events_.begin(), events_.end()}; }

// Uses the object forms the loader reads, such as {"point": [3, 4]}, except that an element is
// written with its full "pid/id" identity and a double as a bare number.
nlohmann::json valueToJSON(const AXValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, AXNull>) return nullptr;
            else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t>) return v;
            else if constexpr (std::is_same_v<T, double>) return v;
            else if constexpr (std::is_same_v<T, Point>) return {{"point", {v.x, v.y}}};
            else if constexpr (std::is_same_v<T, Size>) return {{"size", {v.width, v.height}}};
            else if constexpr (std::is_same_v<T, Rect>) return {{"rect", {v.origin.x, v.origin.y, v.size.width, v.size.height}}};
            else if constexpr (std::is_same_v<T, TextRange>) return {{"range", {v.location, v.length}}};
            else if constexpr (std::is_same_v<T, AXURL>) return {{"url", v.absoluteString}};
            else if constexpr (std::is_same_v<T, AXElement>) return {{"element", v.identity()}};
            else {
                nlohmann::json list = nlohmann::json::array();
                for (const auto& member : v) list.push_back(valueToJSON(member));
                return list;
            }
        },
        value.storage);
}

}  // namespace tactory::sim
