#pragma once

// The accessibility service of the Linux desktop: AT-SPI2 over D-Bus, in the seam's vocabulary.
// How each AT-SPI fact maps is documented in docs/atspi-mapping.md.

#include <memory>
#include <optional>
#include <string>

#include "AtspiKeyBindings.h"
#include "LinuxSession.h"
#include "Platform.h"

namespace tactory {

// Events addressed to one app whose toolkit ignores synthetic X events, carried out through the
// app's accessible objects (AtspiBackgroundInput.h says what each one becomes).
class LinuxAppEvents {
public:
    virtual ~LinuxAppEvents() = default;
    // "gtk3", "gtk4", "qt5", ...; empty when the app is not on the accessibility bus.
    virtual std::string toolkitOf(pid_t pid) = 0;
    virtual PostResult clickAt(pid_t pid, Point point, bool perform) = 0;
    virtual PostResult scrollAt(pid_t pid, Point point, int32_t deltaY, int32_t deltaX) = 0;
    virtual PostResult typeText(pid_t pid, const std::string& text) = 0;
    virtual PostResult pressKey(pid_t pid, const KeyCombination& combination, const std::string& typedCharacter) = 0;
    // Readies the app for key events sent to its window: its focused (or last focused) element gets
    // the toolkit's own focus where that activates no window (Qt's "SetFocus" action). Returns the
    // title of that element's window, else of the active window, else of the first.
    virtual std::optional<std::string> prepareKeyTarget(pid_t pid) = 0;
    // Escape for a menu this process opened in the app: closes the innermost one; false when the
    // app has none (the key then goes its usual way).
    virtual bool closeOpenMenu(pid_t pid) = 0;
    // Reads the apps' events already waiting on the connection, without blocking, so that each is
    // known from about when it came: the wait for an action's changes counts its quiet time from
    // the latest one. Called while this process pauses.
    virtual void readWaitingEvents() = 0;
};

class LinuxAccessibilityService : public Accessibility, public LinuxAppEvents {
public:
    // Why the accessibility bus that was connected went away and cannot be reached again, or came
    // back without any app on it, naming it; empty while it serves (a lost one is connected again
    // first) or when it was never reached.
    virtual std::string busProblem() = 0;
};

// Never fails: without an accessibility bus every read fails with AXError::apiDisabled and the
// process counts as not trusted.
std::unique_ptr<LinuxAccessibilityService> makeLinuxAccessibility(const LinuxSession& session);

}  // namespace tactory
