/*
 * Chooses the window and the focused element of an app, and tries to bring a window on screen.
 * Both choices ask the system-wide element first, then the focused application, then the app's own
 * element; the first two count only when the focused application is the wanted process. Recovery
 * works on any window, minimised ones included, and returns no window itself: its result tells the
 * caller whether another search is worthwhile.
 */
#include "TargetWindow.h"

#include <algorithm>

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"
#include "Platform.h"

namespace tactory {
namespace {

constexpr double pauseAfterRecoverySeconds = 0.7;

std::optional<AXElement> usable(Accessibility& accessibility, std::optional<AXElement> window) {
    if (window && isUsableWindowElement(accessibility, *window)) return window;
    return std::nullopt;
}

// An unreadable process becomes 0, which is no app's identifier, so the comparisons below fail and
// the system-wide focus is left out.
pid_t processIdentifierOf(Accessibility& accessibility, const AXElement& element) {
    auto pid = accessibility.processIdentifier(element);
    return pid.ok() ? *pid : 0;
}

bool setBoolean(Accessibility& accessibility, const AXElement& element, std::string_view attribute, bool value) {
    return accessibility.setAttributeValue(element, attribute, AXValue(value)) == AXError::success;
}

}  // namespace

bool isUsableWindowElement(Accessibility& accessibility, const AXElement& element) {
    ElementReader read(accessibility);
    return read.stringValue(element, ax::attribute::role) == ax::role::window && read.boolValue(element, ax::attribute::minimized) != true;
}

std::optional<AXElement> firstWindow(Accessibility& accessibility, const AXElement& element) {
    for (const auto& window :
         ElementReader(accessibility).copyArray(element, ax::attribute::windows).value_or(std::vector<AXElement>{})) {
        if (isUsableWindowElement(accessibility, window)) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> firstAnyWindow(Accessibility& accessibility, const AXElement& element) {
    ElementReader read(accessibility);
    // The focused window is taken without a look at its minimised state, because recovery can
    // still restore it.
    if (auto focused = read.elementValue(element, ax::attribute::focusedWindow)) return focused;
    for (const auto& window : read.copyArray(element, ax::attribute::windows).value_or(std::vector<AXElement>{})) {
        if (read.stringValue(window, ax::attribute::role) == ax::role::window) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> preferredFocusedWindow(Accessibility& accessibility, const AXElement& appElement, pid_t appPID,
                                                const std::optional<AXElement>& focusedApplication,
                                                const AXElement& systemWide) {
    ElementReader read(accessibility);
    // The system-wide focus belongs to whichever app is in front. Without this check the window of
    // another app could be returned.
    if (focusedApplication && processIdentifierOf(accessibility, *focusedApplication) == appPID) {
        if (auto window = usable(accessibility, read.elementValue(systemWide, ax::attribute::focusedWindow))) return window;
        if (auto window = usable(accessibility, read.elementValue(*focusedApplication, ax::attribute::focusedWindow))) {
            return window;
        }
        if (auto window = firstWindow(accessibility, *focusedApplication)) return window;
    }
    // Also reached when the focused application is the wanted one but offered no usable window.
    if (auto window = usable(accessibility, read.elementValue(appElement, ax::attribute::focusedWindow))) return window;
    return firstWindow(accessibility, appElement);
}

std::optional<AXElement> preferredFocusedElement(Accessibility& accessibility, const AXElement& appElement,
                                                 pid_t appPID, const std::optional<AXElement>& focusedApplication,
                                                 const AXElement& systemWide) {
    ElementReader read(accessibility);
    if (focusedApplication && processIdentifierOf(accessibility, *focusedApplication) == appPID) {
        // No usability test applies here, unlike in the window choice: the search moves on only
        // when an answer is absent.
        if (auto focused = read.elementValue(systemWide, ax::attribute::focusedUIElement)) return focused;
        if (auto focused = read.elementValue(*focusedApplication, ax::attribute::focusedUIElement)) return focused;
    }
    return read.elementValue(appElement, ax::attribute::focusedUIElement);
}

bool raise(Accessibility& accessibility, const AXElement& window) {
    auto actions = ElementReader(accessibility).copyActions(window).value_or(std::vector<std::string>{});
    // Names are compared in lower case, so the capitalisation an app uses for the action does not
    // matter.
    bool offersRaise = std::any_of(actions.begin(), actions.end(),
                                   [](const std::string& action) { return lowercasedUnicode(action) == "axraise"; });
    if (!offersRaise) return false;
    return accessibility.performAction(window, ax::action::raise) == AXError::success;
}

bool openBundleIdentifier(Workspace& workspace, const std::string& bundleIdentifier) {
    return workspace.openApplication(bundleIdentifier);
}

// Successes are gathered in a flag, so a refused step does not end the attempt. If no window is
// found, a success at app level is still enough to ask for another search.
bool recoverVisibleWindow(Platform& platform, const RunningAppDescriptor& app, const AXElement& appElement,
                          const std::optional<AXElement>& preferredWindow) {
    auto& workspace = platform.workspace();
    auto& accessibility = platform.accessibility();
    bool changed = false;
    // When the process is no longer running, opening by bundle identifier is the only app-level
    // step left.
    if (workspace.runningApplication(app.pid)) {
        // Both results are stored before they are combined; joined directly with ||, a successful
        // unhide would skip the activation.
        bool unhidden = workspace.unhide(app.pid);
        bool activated = workspace.activate(app.pid, true);
        changed = unhidden || activated;
    }
    // The call stands to the left of || so that it runs even when changed is already true.
    if (app.bundleIdentifier) changed = openBundleIdentifier(workspace, *app.bundleIdentifier) || changed;

    auto window = preferredWindow ? preferredWindow : firstAnyWindow(accessibility, appElement);
    if (!window) {
        if (!changed) return false;
        platform.clock().sleepSeconds(pauseAfterRecoverySeconds);
        return true;
    }
    if (ElementReader(accessibility).boolValue(*window, ax::attribute::minimized) == true) {
        changed = setBoolean(accessibility, *window, ax::attribute::minimized, false) || changed;
    }
    // All three requests are made before their results are tested, so a successful raise does not
    // keep the window from becoming main and focused.
    bool raised = raise(accessibility, *window);
    bool madeMain = setBoolean(accessibility, *window, ax::attribute::main, true);
    bool focused = setBoolean(accessibility, *window, ax::attribute::focused, true);
    // When nothing took effect, the pause is skipped, since a new search would find the same
    // state.
    if (!(changed || raised || madeMain || focused)) return false;
    platform.clock().sleepSeconds(pauseAfterRecoverySeconds);
    return true;
}

}  // namespace tactory
