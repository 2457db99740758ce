/*
 * Narrows down why no window was found by asking the cheapest decisive question first. The error
 * of the window list read can settle the cause at once; any other error is treated as an empty
 * list. The listed windows are then checked for being minimised, and the window server is
 * consulted last.
 */
#include "MissingWindow.h"

#include <algorithm>

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"

namespace tactory {
namespace {

// An unavailable window list counts as showing nothing, so the diagnosis falls back to noWindow.
bool showsWindowsOnScreen(WindowServer& windows, pid_t pid) {
    auto listed = windows.onScreenWindows();
    if (!listed) return false;
    return std::any_of(listed->begin(), listed->end(), [pid](const WindowInfo& window) { return window.ownerPID == pid; });
}

}  // namespace

WindowProblem diagnoseMissingWindow(Platform& platform, const RunningAppDescriptor& app, const AXElement& appElement) {
    auto& accessibility = platform.accessibility();
    auto windows = accessibility.copyAttributeValue(appElement, ax::attribute::windows);
    if (!windows.ok()) {
        if (windows.error() == AXError::cannotComplete) return WindowProblem::notAnswering;
        // The element of a running app that the accessibility service does not know.
        if (windows.error() == AXError::invalidUIElement) return WindowProblem::noAccessibilityTree;
    }
    ElementReader read(accessibility);
    std::vector<AXElement> listed;
    if (windows.ok()) listed = windows->elementList().value_or(std::vector<AXElement>{});
    bool anyWindow = false, allMinimised = true;
    for (const auto& window : listed) {
        if (read.stringValue(window, ax::attribute::role) != ax::role::window) continue;
        anyWindow = true;
        // An unreadable minimised state counts as not minimised, so onlyMinimised needs a positive
        // answer from every window.
        if (read.boolValue(window, ax::attribute::minimized) != true) allMinimised = false;
    }
    // allMinimised starts true and stays so for an empty list, hence the test of anyWindow.
    if (anyWindow && allMinimised) return WindowProblem::onlyMinimised;
    if (showsWindowsOnScreen(platform.windows(), app.pid)) return WindowProblem::unlistedWindows;
    return WindowProblem::noWindow;
}

}  // namespace tactory
