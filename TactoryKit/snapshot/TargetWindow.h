#pragma once

// Which window of an app a snapshot walks, which element has the keyboard focus, and the one
// attempt to bring a window on screen when the app shows none.

#include <sys/types.h>

#include <optional>
#include <string>

#include "AccessibilitySnapshot.h"
#include "AccessibilityValue.h"
#include "Platform.h"

namespace tactory {

// A window that is not minimised (an unreadable minimised state counts as not minimised).
bool isUsableWindowElement(Accessibility& accessibility, const AXElement& element);
// The first usable entry of the element's window list.
std::optional<AXElement> firstWindow(Accessibility& accessibility, const AXElement& element);
// The focused window, else the first window of the list, minimised or not.
std::optional<AXElement> firstAnyWindow(Accessibility& accessibility, const AXElement& element);

std::optional<AXElement> preferredFocusedWindow(Accessibility& accessibility, const AXElement& appElement, pid_t appPID,
                                                const std::optional<AXElement>& focusedApplication,
                                                const AXElement& systemWide);
std::optional<AXElement> preferredFocusedElement(Accessibility& accessibility, const AXElement& appElement,
                                                 pid_t appPID, const std::optional<AXElement>& focusedApplication,
                                                 const AXElement& systemWide);

// Performs "AXRaise" when the window offers it; true when the platform reports success.
bool raise(Accessibility& accessibility, const AXElement& window);
// Asks the workspace to show the app with this identifier; true on success.
bool openBundleIdentifier(Workspace& workspace, const std::string& bundleIdentifier);
// Unhides and activates the app, asks it to show itself, un-minimises and raises the window.
// True when something changed and the caller should look for a window again, after a pause on the
// platform's clock.
bool recoverVisibleWindow(Platform& platform, const RunningAppDescriptor& app, const AXElement& appElement,
                          const std::optional<AXElement>& preferredWindow);

}  // namespace tactory
