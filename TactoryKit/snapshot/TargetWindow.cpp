#include "TargetWindow.h"

#include <algorithm>

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"
#include "Platform.h"

namespace tactory {
namespace {

constexpr double pauseAfterRecoverySeconds = 0.7;

std::optional<AXElement> usable(std::optional<AXElement> window) {
    if (window && isUsableWindowElement(*window)) return window;
    return std::nullopt;
}

pid_t processIdentifierOf(const AXElement& element) {
    auto pid = currentPlatform().accessibility().processIdentifier(element);
    return pid.ok() ? *pid : 0;
}

bool setBoolean(const AXElement& element, std::string_view attribute, bool value) {
    return currentPlatform().accessibility().setAttributeValue(element, attribute, AXValue(value)) == AXError::success;
}

}  // namespace

bool isUsableWindowElement(const AXElement& element) {
    return stringValue(element, ax::attribute::role) == ax::role::window && boolValue(element, ax::attribute::minimized) != true;
}

std::optional<AXElement> firstWindow(const AXElement& element) {
    for (const auto& window : copyArray(element, ax::attribute::windows).value_or(std::vector<AXElement>{})) {
        if (isUsableWindowElement(window)) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> firstAnyWindow(const AXElement& element) {
    if (auto focused = elementValue(element, ax::attribute::focusedWindow)) return focused;
    for (const auto& window : copyArray(element, ax::attribute::windows).value_or(std::vector<AXElement>{})) {
        if (stringValue(window, ax::attribute::role) == ax::role::window) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> preferredFocusedWindow(const AXElement& appElement, pid_t appPID,
                                                const std::optional<AXElement>& focusedApplication,
                                                const AXElement& systemWide) {
    if (focusedApplication && processIdentifierOf(*focusedApplication) == appPID) {
        if (auto window = usable(elementValue(systemWide, ax::attribute::focusedWindow))) return window;
        if (auto window = usable(elementValue(*focusedApplication, ax::attribute::focusedWindow))) return window;
        if (auto window = firstWindow(*focusedApplication)) return window;
    }
    if (auto window = usable(elementValue(appElement, ax::attribute::focusedWindow))) return window;
    return firstWindow(appElement);
}

std::optional<AXElement> preferredFocusedElement(const AXElement& appElement, pid_t appPID,
                                                 const std::optional<AXElement>& focusedApplication,
                                                 const AXElement& systemWide) {
    if (focusedApplication && processIdentifierOf(*focusedApplication) == appPID) {
        if (auto focused = elementValue(systemWide, ax::attribute::focusedUIElement)) return focused;
        if (auto focused = elementValue(*focusedApplication, ax::attribute::focusedUIElement)) return focused;
    }
    return elementValue(appElement, ax::attribute::focusedUIElement);
}

bool raise(const AXElement& window) {
    auto actions = copyActions(window).value_or(std::vector<std::string>{});
    bool offersRaise = std::any_of(actions.begin(), actions.end(),
                                   [](const std::string& action) { return lowercasedUnicode(action) == "axraise"; });
    if (!offersRaise) return false;
    return currentPlatform().accessibility().performAction(window, ax::action::raise) == AXError::success;
}

bool openBundleIdentifier(const std::string& bundleIdentifier) {
    return currentPlatform().workspace().openApplication(bundleIdentifier);
}

bool recoverVisibleWindow(const RunningAppDescriptor& app, const AXElement& appElement,
                          const std::optional<AXElement>& preferredWindow) {
    auto& workspace = currentPlatform().workspace();
    bool changed = false;
    if (workspace.runningApplication(app.pid)) {
        bool unhidden = workspace.unhide(app.pid);
        bool activated = workspace.activate(app.pid, true);
        changed = unhidden || activated;
    }
    if (app.bundleIdentifier) changed = openBundleIdentifier(*app.bundleIdentifier) || changed;

    auto window = preferredWindow ? preferredWindow : firstAnyWindow(appElement);
    if (!window) {
        if (!changed) return false;
        platformSleep(pauseAfterRecoverySeconds);
        return true;
    }
    if (boolValue(*window, ax::attribute::minimized) == true) changed = setBoolean(*window, ax::attribute::minimized, false) || changed;
    bool raised = raise(*window);
    bool madeMain = setBoolean(*window, ax::attribute::main, true);
    bool focused = setBoolean(*window, ax::attribute::focused, true);
    if (!(changed || raised || madeMain || focused)) return false;
    platformSleep(pauseAfterRecoverySeconds);
    return true;
}

}  // namespace tactory
