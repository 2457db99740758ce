#pragma once

// The geometry of the companion panel docked under the settings app's window: which window it docks
// under, the content track right of the window's sidebar, the panel's origin, and the curved
// fly-in with its critically damped spring. Rectangles are in screen points with the origin at the
// bottom-left corner of the primary display, y upwards; the window list's top-left bounds are
// flipped with the primary display's height.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace tactory {

inline constexpr Size companionPanelSize{530, 109};

// The identifiers of the settings app: System Settings, and the Linux desktops' settings apps.
bool isSystemSettingsIdentifier(const std::optional<std::string>& bundleIdentifier);

// Top-left window-list bounds to bottom-left points (y = primary height − bounds' bottom); unchanged
// when there is no display. And back, for a panel frame.
Rect bottomLeftRect(const Rect& topLeftBounds, const std::vector<DisplayInfo>& displays);
Rect topLeftRect(const Rect& bottomLeftFrame, const std::vector<DisplayInfo>& displays);

struct SystemSettingsWindowContext {
    Rect bounds;  // bottom-left
    uint32_t windowNumber = 0;
    friend bool operator==(const SystemSettingsWindowContext&, const SystemSettingsWindowContext&) = default;
};

// The settings app's largest layer-0 window on screen (the first listed among equals), or nothing
// when the app does not run or has no such window.
std::optional<SystemSettingsWindowContext> systemSettingsWindowContext(const std::vector<RunningApp>& runningApps,
                                                                       const std::vector<WindowInfo>& onScreenWindows,
                                                                       const std::vector<DisplayInfo>& displays);

// The estimated content area right of the sidebar, at least 1 point wide.
Rect systemSettingsContentTrackRect(const Rect& window);
// The visible frame (bottom-left) of the first display whose visible frame meets `window`.
std::optional<Rect> targetVisibleScreenFrame(const Rect& window, const std::vector<DisplayInfo>& displays);
// Centred under the content track, 6 points over the window's bottom edge, 16 inside the visible
// screen sideways and at least 12 above its bottom.
Point preferredPanelOrigin(Size size, const Rect& window, const std::vector<DisplayInfo>& displays);

// The fly-in: progress of a critically damped spring with the given response after `seconds`, and
// the frame on a quadratic curve bowing upwards from `from` to `to`.
double launchSpringProgress(double seconds, double response);
Rect curvedFrame(const Rect& from, const Rect& to, double progress);

}  // namespace tactory
