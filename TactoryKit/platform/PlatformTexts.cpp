#include "PlatformTexts.h"

namespace tactory {
namespace {

const char* callName(AccessibilityCall call) {
    switch (call) {
        case AccessibilityCall::performAction:
            return "AXUIElementPerformAction";
        case AccessibilityCall::setAttributeValue:
            return "AXUIElementSetAttributeValue";
        case AccessibilityCall::isAttributeSettable:
            return "AXUIElementIsAttributeSettable";
    }
    return "AXUIElement";
}

}  // namespace

const char* const PlatformTexts::whatStillWorks =
    "The screenshot shows its window; clicks, scrolls and drags by screenshot point (x, y), press_key and type_text "
    "go to its window where the desktop can deliver them, and fail saying so where it cannot.";

std::string PlatformTexts::accessibilityCallFailed(AccessibilityCall call, std::string_view name, AXError error) const {
    std::string text = callName(call);
    if (!name.empty()) text += "(" + std::string(name) + ")";
    return text + " failed with " + std::to_string(static_cast<int32_t>(error));
}

std::string PlatformTexts::windowUnavailable(const WindowProblemReport&) const {
    return "Apple event error -10005: cgWindowNotFound";
}

std::string PlatformTexts::noAccessibilityTreeNote(const std::string& appName) const {
    return appName + " exposes no accessibility tree, so its elements cannot be listed or addressed by index. " +
           whatStillWorks;
}

std::string PlatformTexts::drivenAppsPhrase() const { return "macOS apps"; }

std::string PlatformTexts::scriptingToAvoid() const { return "AppleScript"; }

std::string PlatformTexts::skyClickDescription() const { return "sky_click uses the macOS SkyLight background window path."; }

std::string PlatformTexts::agentBundleNotFound() const {
    return "Unable to locate Tactory.app for app-scoped macOS permissions.";
}

std::string PlatformTexts::pointerOnlyDragSessions() const {
    return "window-server drag sessions such as window moves, text selection, or Finder drag-and-drop";
}

}  // namespace tactory
