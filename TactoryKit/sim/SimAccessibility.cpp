// The accessibility interface of the simulated desktop: reads, writes, actions and hit testing over
// the element trees of the desktop file.
//
// Derived attributes: "AXChildren" (the shown children, unless the file declares the attribute),
// "AXParent", "AXPosition", "AXSize" and "AXFrame" (from the element's frame), "AXWindow" and
// "AXTopLevelUIElement" (the element's window) and "AXFocused" (from the app's focus, when declared).
// The application element answers "AXRole", "AXTitle", "AXChildren", "AXWindows",
// "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement", "AXMenuBar", "AXFrontmost" and
// "AXHidden"; the system-wide element "AXRole", "AXFocusedApplication", "AXFocusedWindow" and
// "AXFocusedUIElement".

#include <algorithm>

#include "SimServices.h"

#include "AccessibilityVocabulary.h"

namespace tactory::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const AttributeID derivedElementAttributes[] = {attr::children, attr::parent, attr::position, attr::size,
                                               attr::frame, attr::window, attr::topLevelUIElement};
const std::string_view applicationAttributes[] = {ax::attribute::role, ax::attribute::title, ax::attribute::children, ax::attribute::windows, ax::attribute::focusedWindow,
                                             ax::attribute::mainWindow, ax::attribute::focusedUIElement, ax::attribute::menuBar, ax::attribute::frontmost, ax::attribute::hidden};
const std::string_view systemWideAttributes[] = {ax::attribute::role, ax::attribute::focusedApplication, ax::attribute::focusedWindow, ax::attribute::focusedUIElement};

bool isSystemWide(const AXElement& element) { return element.identity() == Desktop::systemWideIdentity(); }

// Why a node cannot answer at all, or success.
AXError reachability(const Desktop& desktop, const std::optional<NodeRef>& ref) {
    if (!desktop.accessibilityTrusted) return AXError::apiDisabled;
    if (!ref) return AXError::invalidUIElement;
    if (!desktop.apps[ref->app].running) return AXError::invalidUIElement;
    if (desktop.apps[ref->app].hung) return AXError::cannotComplete;
    if (!desktop.isAlive(*ref)) return AXError::invalidUIElement;
    return AXError::success;
}

AXValue::List accessibleWindows(const Desktop& desktop, size_t appIndex) {
    const App& app = desktop.apps[appIndex];
    AXValue::List list;
    // In the window order, front to back, then the windows that are not on any list.
    std::vector<int> nodes;
    for (const auto& [a, w] : desktop.windowOrder) {
        if (a == appIndex) nodes.push_back(app.windows[w].node);
    }
    for (int node : nodes) {
        const Window* window = app.windowOfNode(node);
        if (window->open && window->accessible && !app.nodes[static_cast<size_t>(node)].hidden) {
            list.push_back(desktop.handle(appIndex, node));
        }
    }
    return list;
}

std::optional<int> focusedWindowNode(const Desktop& desktop, size_t appIndex) {
    const App& app = desktop.apps[appIndex];
    if (app.focusedWindow < 0 || !desktop.isAlive({appIndex, app.focusedWindow})) return std::nullopt;
    if (!app.windowOfNode(app.focusedWindow)->accessible) return std::nullopt;
    return app.focusedWindow;
}

std::optional<int> focusedElementNode(const Desktop& desktop, size_t appIndex) {
    const App& app = desktop.apps[appIndex];
    if (app.focusedElement < 0 || !desktop.isAlive({appIndex, app.focusedElement})) return std::nullopt;
    return app.focusedElement;
}

AXResult<AXValue> applicationAttribute(const Desktop& desktop, size_t appIndex, std::string_view attribute) {
    const App& app = desktop.apps[appIndex];
    auto elementOrNoValue = [&](std::optional<int> node) -> AXResult<AXValue> {
        if (!node) return AXError::noValue;
        return AXValue(desktop.handle(appIndex, *node));
    };
    if (attribute == ax::attribute::role) return AXValue(ax::role::application);
    if (attribute == ax::attribute::title) return AXValue(app.info.name);
    if (attribute == ax::attribute::windows) return AXValue(accessibleWindows(desktop, appIndex));
    if (attribute == ax::attribute::children) {
        AXValue::List children = accessibleWindows(desktop, appIndex);
        if (app.menuBar >= 0 && desktop.isAlive({appIndex, app.menuBar})) children.push_back(desktop.handle(appIndex, app.menuBar));
        return AXValue(children);
    }
    if (attribute == ax::attribute::focusedWindow || attribute == ax::attribute::mainWindow) return elementOrNoValue(focusedWindowNode(desktop, appIndex));
    if (attribute == ax::attribute::focusedUIElement) return elementOrNoValue(focusedElementNode(desktop, appIndex));
    if (attribute == ax::attribute::menuBar) {
        if (app.menuBar < 0 || !desktop.isAlive({appIndex, app.menuBar})) return AXError::noValue;
        return AXValue(desktop.handle(appIndex, app.menuBar));
    }
    if (attribute == ax::attribute::frontmost) return AXValue(desktop.frontmost == app.info.pid);
    if (attribute == ax::attribute::hidden) return AXValue(app.info.isHidden);
    return AXError::attributeUnsupported;
}

}  // namespace

AXResult<AXValue> readNodeAttribute(const Desktop& desktop, const NodeRef& ref, std::string_view attribute) {
    const App& app = desktop.apps[ref.app];
    const Node& node = app.nodes[static_cast<size_t>(ref.node)];
    if (!node.readErrors.empty()) {
        if (auto error = node.readErrors.find(attribute); error != node.readErrors.end()) return error->second;
    }
    // A name the desktop has never met is neither declared nor derived.
    std::optional<AttributeID> id = desktop.attributeNames.find(attribute);
    const AXValue* declared = id ? node.attribute(*id) : nullptr;

    if (node.kind == NodeKind::application) {
        if (declared) {
            if (declared->isNull()) return AXError::noValue;
            return *declared;
        }
        return applicationAttribute(desktop, ref.app, attribute);
    }
    if (!id) return AXError::attributeUnsupported;
    if (node.frame && (*id == attr::position || *id == attr::size || *id == attr::frame)) {
        if (*id == attr::position) return AXValue(node.frame->origin);
        if (*id == attr::size) return AXValue(node.frame->size);
        return AXValue(*node.frame);
    }
    if (*id == attr::focused && declared) {
        if (node.kind == NodeKind::window) return AXValue(app.focusedWindow == ref.node);
        return AXValue(app.focusedElement == ref.node);
    }
    if (declared) {
        if (declared->isNull()) return AXError::noValue;
        return *declared;
    }
    if (*id == attr::children) {
        AXValue::List children;
        for (int kid : node.children) {
            if (!app.nodes[static_cast<size_t>(kid)].hidden) children.push_back(desktop.handle(ref.app, kid));
        }
        return AXValue(children);
    }
    if (*id == attr::parent) {
        if (node.parent < 0) return AXError::noValue;
        return AXValue(desktop.handle(ref.app, node.parent));
    }
    if ((*id == attr::window || *id == attr::topLevelUIElement) && node.kind == NodeKind::element && node.window >= 0) {
        return AXValue(desktop.handle(ref.app, node.window));
    }
    return AXError::attributeUnsupported;
}

std::string limitedText(const std::string& text, int64_t limit) {
    size_t end = 0;
    for (int64_t kept = 0; end < text.size() && kept < limit; ++kept) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

bool SimAccessibility::isProcessTrusted() {
    Lock lock(desktop_.mutex);
    return desktop_.accessibilityTrusted;
}

AXElement SimAccessibility::applicationElement(pid_t pid) {
    Lock lock(desktop_.mutex);
    if (auto app = desktop_.appIndexByPID(pid)) return desktop_.handle(*app, 0);
    return AXElement(Desktop::identityOf(pid, "@application"));
}

AXElement SimAccessibility::systemWideElement() { return AXElement(Desktop::systemWideIdentity()); }

AXResult<std::vector<std::string>> SimAccessibility::attributeNames(const AXElement& element) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) {
        if (!desktop_.accessibilityTrusted) return AXError::apiDisabled;
        return std::vector<std::string>(std::begin(systemWideAttributes), std::end(systemWideAttributes));
    }
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) return error;
    const Node& node = desktop_.apps[ref->app].nodes[static_cast<size_t>(ref->node)];
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (node.kind == NodeKind::application) {
        for (std::string_view name : applicationAttributes) add(std::string(name));
    }
    for (const auto& [id, _] : node.attributes) add(desktop_.attributeNames.name(id));
    if (node.kind != NodeKind::application) {
        for (AttributeID id : derivedElementAttributes) {
            bool framed = id == attr::position || id == attr::size || id == attr::frame;
            bool windowed = id == attr::window || id == attr::topLevelUIElement;
            if (framed && !node.frame) continue;
            if (windowed && (node.kind != NodeKind::element || node.window < 0)) continue;
            add(desktop_.attributeNames.name(id));
        }
    }
    return names;
}

AXResult<AXValue> SimAccessibility::systemWideAttribute(std::string_view attribute) {
    if (!desktop_.accessibilityTrusted) return AXError::apiDisabled;
    if (auto error = desktop_.systemWideReadErrors.find(attribute); error != desktop_.systemWideReadErrors.end()) return error->second;
    if (attribute == ax::attribute::role) return AXValue(ax::role::systemWide);
    bool known = std::find(std::begin(systemWideAttributes), std::end(systemWideAttributes), attribute) != std::end(systemWideAttributes);
    if (!known) return AXError::attributeUnsupported;
    if (!desktop_.frontmost) return AXError::noValue;
    auto appIndex = desktop_.appIndexByPID(*desktop_.frontmost);
    if (!appIndex || !desktop_.apps[*appIndex].running) return AXError::noValue;
    if (desktop_.apps[*appIndex].hung) return AXError::cannotComplete;
    if (attribute == ax::attribute::focusedApplication) return AXValue(desktop_.handle(*appIndex, 0));
    return applicationAttribute(desktop_, *appIndex, attribute);
}

AXResult<AXValue> SimAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) return systemWideAttribute(attribute);
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) return error;
    return readNodeAttribute(desktop_, *ref, attribute);
}

AXResult<bool> SimAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) {
        if (!desktop_.accessibilityTrusted) return AXError::apiDisabled;
        return false;
    }
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) return error;
    const Node& node = desktop_.apps[ref->app].nodes[static_cast<size_t>(ref->node)];
    std::string name(attribute);
    if (node.settable.count(name)) return true;
    auto read = readNodeAttribute(desktop_, *ref, name);
    if (!read && read.error() == AXError::attributeUnsupported) return AXError::attributeUnsupported;
    return false;
}

AXError SimAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) {
    Lock lock(desktop_.mutex);
    std::string name(attribute);
    nlohmann::json event = {{"kind", "setAttribute"}, {"route", "accessibility"}, {"element", element.identity()},
                            {"attribute", name}, {"value", valueToJSON(value)}};
    auto finish = [&](AXError error) {
        event["error"] = static_cast<int32_t>(error);
        desktop_.record(event);
        return error;
    };
    if (isSystemWide(element)) return finish(desktop_.accessibilityTrusted ? AXError::attributeUnsupported : AXError::apiDisabled);
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) return finish(error);
    App& app = desktop_.apps[ref->app];
    event["pid"] = app.info.pid;
    Node& node = app.nodes[static_cast<size_t>(ref->node)];
    if (auto error = node.writeErrors.find(name); error != node.writeErrors.end()) return finish(error->second);
    if (!node.settable.count(name)) {
        auto read = readNodeAttribute(desktop_, *ref, name);
        bool exists = read.ok() || read.error() != AXError::attributeUnsupported;
        return finish(exists ? AXError::failure : AXError::attributeUnsupported);
    }
    if (node.ignoresWrites) return finish(AXError::success);
    if (name == ax::attribute::value && node.textLimit && value.is<std::string>()) {
        node.setAttribute(attr::value, limitedText(*value.get<std::string>(), *node.textLimit));
        return finish(AXError::success);
    }
    if (name == ax::attribute::position || name == ax::attribute::size) {
        Rect frame = node.frame.value_or(Rect{});
        if (name == ax::attribute::position && value.is<Point>()) frame.origin = *value.get<Point>();
        else if (name == ax::attribute::size && value.is<Size>()) frame.size = *value.get<Size>();
        else return finish(AXError::illegalArgument);
        node.frame = frame;
        return finish(AXError::success);
    }
    if (name == ax::attribute::focused) {
        bool focus = value.numberValue().value_or(0) != 0;
        if (node.kind == NodeKind::window) {
            if (focus) app.focusedWindow = ref->node;
        } else if (focus) {
            desktop_.moveFocus(ref->app, ref->node);
        } else if (app.focusedElement == ref->node) {
            app.focusedElement = -1;
        }
        if (node.attribute(attr::focused)) node.setAttribute(attr::focused, focus);
        return finish(AXError::success);
    }
    if (name == ax::attribute::main && node.kind == NodeKind::window && value.numberValue().value_or(0) != 0) app.focusedWindow = ref->node;
    node.setAttribute(desktop_.attributeNames.intern(name), value);
    if (name == ax::attribute::selectedChildren || name == ax::attribute::selectedRows) desktop_.selectionListWritten(ref->app, ref->node);
    if (name == ax::attribute::selected) desktop_.itemSelectionWritten(ref->app, ref->node);
    return finish(AXError::success);
}

AXResult<std::vector<std::string>> SimAccessibility::copyActionNames(const AXElement& element) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) {
        if (!desktop_.accessibilityTrusted) return AXError::apiDisabled;
        return std::vector<std::string>{};
    }
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) return error;
    std::vector<std::string> names;
    for (const Action& action : desktop_.apps[ref->app].nodes[static_cast<size_t>(ref->node)].actions) names.push_back(action.name);
    return names;
}

AXError performNodeAction(Desktop& desktop, const NodeRef& ref, const std::string& action, const char* route) {
    App& app = desktop.apps[ref.app];
    Node& node = app.nodes[static_cast<size_t>(ref.node)];
    nlohmann::json event = {{"kind", "action"}, {"route", route}, {"pid", app.info.pid},
                            {"element", Desktop::identityOf(app.info.pid, node.id)}, {"action", action}};
    auto finish = [&](AXError error) {
        event["error"] = static_cast<int32_t>(error);
        desktop.record(event);
        return error;
    };
    auto found = std::find_if(node.actions.begin(), node.actions.end(), [&](const Action& a) { return a.name == action; });
    if (found == node.actions.end()) return finish(AXError::actionUnsupported);
    if (auto error = node.actionErrors.find(action); error != node.actionErrors.end()) return finish(error->second);
    std::vector<Effect> effects = found->effects;  // effects may change the node's storage
    desktop.runEffects(ref, effects);
    return finish(AXError::success);
}

AXError SimAccessibility::performAction(const AXElement& element, std::string_view action) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) {
        nlohmann::json event = {{"kind", "action"}, {"route", "accessibility"}, {"element", element.identity()},
                                {"action", std::string(action)}};
        AXError error = desktop_.accessibilityTrusted ? AXError::actionUnsupported : AXError::apiDisabled;
        event["error"] = static_cast<int32_t>(error);
        desktop_.record(event);
        return error;
    }
    auto ref = desktop_.resolve(element);
    if (AXError error = reachability(desktop_, ref); error != AXError::success) {
        desktop_.record({{"kind", "action"}, {"route", "accessibility"}, {"element", element.identity()},
                         {"action", std::string(action)}, {"error", static_cast<int32_t>(error)}});
        return error;
    }
    return performNodeAction(desktop_, *ref, std::string(action), "accessibility");
}

namespace {

// The deepest shown element under the point, later children first (they are drawn on top).
std::optional<int> deepestAt(const Desktop& desktop, size_t appIndex, int index, Point point) {
    const App& app = desktop.apps[appIndex];
    const Node& node = app.nodes[static_cast<size_t>(index)];
    if (node.hidden) return std::nullopt;
    if (node.frame && !node.frame->contains(point)) return std::nullopt;
    for (auto kid = node.children.rbegin(); kid != node.children.rend(); ++kid) {
        if (auto found = deepestAt(desktop, appIndex, *kid, point)) return found;
    }
    if (node.frame) return index;
    return std::nullopt;
}

}  // namespace

std::optional<NodeRef> hitTest(const Desktop& desktop, std::optional<size_t> onlyApp, Point point) {
    for (const auto& [appIndex, windowIndex] : desktop.windowOrder) {
        if (onlyApp && appIndex != *onlyApp) continue;
        if (!desktop.isWindowOnScreen(appIndex, windowIndex)) continue;
        const App& app = desktop.apps[appIndex];
        const Window& window = app.windows[windowIndex];
        const Node& windowNode = app.nodes[static_cast<size_t>(window.node)];
        if (!windowNode.frame || !windowNode.frame->contains(point)) continue;
        if (!window.accessible) return std::nullopt;  // a window without elements covers the point
        auto found = deepestAt(desktop, appIndex, window.node, point);
        if (!found) found = window.node;
        const Node& hit = app.nodes[static_cast<size_t>(*found)];
        if (!hit.hitTarget.empty()) {
            if (auto target = app.nodeByID.find(hit.hitTarget); target != app.nodeByID.end()) found = target->second;
        }
        return NodeRef{appIndex, *found};
    }
    return std::nullopt;
}

AXResult<AXElement> SimAccessibility::elementAtPosition(const AXElement& applicationOrSystemWide, Point point) {
    Lock lock(desktop_.mutex);
    std::optional<size_t> onlyApp;
    if (!isSystemWide(applicationOrSystemWide)) {
        auto ref = desktop_.resolve(applicationOrSystemWide);
        if (AXError error = reachability(desktop_, ref); error != AXError::success) return error;
        if (ref->node != 0) return AXError::illegalArgument;
        onlyApp = ref->app;
    } else if (!desktop_.accessibilityTrusted) {
        return AXError::apiDisabled;
    }
    auto hit = hitTest(desktop_, onlyApp, point);
    if (!hit) return AXError::noValue;
    if (desktop_.apps[hit->app].hung) return AXError::cannotComplete;
    return desktop_.handle(hit->app, hit->node);
}

AXResult<pid_t> SimAccessibility::processIdentifier(const AXElement& element) {
    Lock lock(desktop_.mutex);
    if (isSystemWide(element)) return AXError::illegalArgument;
    auto ref = desktop_.resolve(element);
    if (ref) return desktop_.apps[ref->app].info.pid;
    // An application element made for a process id knows that id, whether or not the app runs.
    const std::string& identity = element.identity();
    const std::string suffix = "/@application";
    if (identity.size() > suffix.size() && identity.compare(identity.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string digits = identity.substr(0, identity.size() - suffix.size());
        if (digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos) return static_cast<pid_t>(std::stol(digits));
    }
    return AXError::invalidUIElement;
}

}  // namespace tactory::sim
