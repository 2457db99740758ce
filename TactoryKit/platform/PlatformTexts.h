#pragma once

// The words the system uses for its own desktop's machinery. The logic says what happened (which
// accessibility call failed and how, why no window of an app could be read); the platform says it
// in its desktop's terms. The base class holds the system's original texts, which the simulated
// desktop keeps byte for byte; a backend whose desktop has other names for these things overrides.

#include <string>
#include <string_view>

#include "AccessibilityValue.h"

namespace tactory {

// The accessibility calls whose failures reach the agent as messages.
enum class AccessibilityCall { performAction, setAttributeValue, isAttributeSettable };

// Why a snapshot could not read a window of its app.
enum class WindowProblem {
    noWindow,              // the app lists no window that could be read
    onlyMinimised,         // every window of the app is minimised
    notAnswering,          // the app let its accessibility calls time out
    unlistedWindows,       // the app shows windows on screen that its accessibility tree leaves out
    notCaptured,           // the window was chosen but could not be found on screen
    noAccessibilityTree,   // the app publishes no accessibility tree at all
};

struct WindowProblemReport {
    std::string appName;
    WindowProblem problem = WindowProblem::noWindow;
    // Whether the recovery that activates the app was allowed (it never is in the default
    // configuration): the text then says how to allow it.
    bool recoveryAllowed = false;
};

class PlatformTexts {
public:
    virtual ~PlatformTexts() = default;

    // A failed accessibility call: `name` is the attribute or action it was about (empty when the
    // text names none), `error` the platform's answer.
    virtual std::string accessibilityCallFailed(AccessibilityCall call, std::string_view name, AXError error) const;
    // The message of a snapshot that found no window to read.
    virtual std::string windowUnavailable(const WindowProblemReport& report) const;
    // The line a snapshot of an app without an accessibility tree shows in place of the tree: what
    // the app is and what the agent can still do with it.
    virtual std::string noAccessibilityTreeNote(const std::string& appName) const;
    // How the server's instructions name the apps it drives ("macOS apps"), and the scripting the
    // agent should not fall back to ("AppleScript").
    virtual std::string drivenAppsPhrase() const;
    virtual std::string scriptingToAvoid() const;
    // What the click tool says of its sky_click method, and the drag sessions that only the real
    // pointer can drive.
    virtual std::string skyClickDescription() const;
    virtual std::string pointerOnlyDragSessions() const;
    // The app agent's bundle, which holds the permissions, cannot be found.
    virtual std::string agentBundleNotFound() const;

protected:
    // What an agent can still do with an app whose elements cannot be read.
    static const char* const whatStillWorks;
};

}  // namespace tactory
