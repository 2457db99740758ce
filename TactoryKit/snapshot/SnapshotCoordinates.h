#pragma once

// Conversions between the coordinate spaces of one snapshot: screenshot pixels, window points
// (relative to the window's top-left corner) and global screen points (top-left origin), and from
// global screen points to the software cursor's bottom-left-origin space.

#include <optional>
#include <string>
#include <vector>

#include "AccessibilitySnapshot.h"
#include "Geometry.h"
#include "Platform.h"
#include "VisualCursorTarget.h"

namespace tactory {

// The screenshot's size in pixels; absent without PNG data or with a zero side.
std::optional<Size> screenshotPixelSize(const AppSnapshot& snapshot);

// A screenshot pixel as a window point, by the ratio of the screenshot's pixels to the window's
// points; unchanged when either size is unknown or empty.
Point screenshotPixelToWindowPointInSnapshot(const AppSnapshot& snapshot, Point point);

// A window point as a global screen point. Throws ComputerUseError::stateUnavailable when the
// snapshot has no window bounds.
Point windowPointToGlobalPoint(const AppSnapshot& snapshot, Point point);

// One attached display in both spaces.
struct VisualCursorScreenMapping {
    Rect screenStateFrame;  // global top-left points
    Rect appKitFrame;       // the cursor's bottom-left-origin points
};

// The attached displays, recomputed at every call.
std::vector<VisualCursorScreenMapping> currentVisualCursorScreenMappings(WindowServer& windows);
// The point in the cursor's space, by the first display that contains it; unchanged when none does.
Point screenStatePointToAppKitGlobalPoint(const std::vector<VisualCursorScreenMapping>& mappings, Point point);

// Where the cursor goes for an element: the centre of its frame, with the snapshot's window.
// Absent when the element has no frame or the snapshot no window bounds.
std::optional<VisualCursorTarget> visualCursorTarget(WindowServer& windows, const ElementRecord& record,
                                                     const AppSnapshot& snapshot);
// The cursor target of a screen point computed by an action, with the snapshot's window.
VisualCursorTarget visualCursorTarget(WindowServer& windows, Point screenPoint, const AppSnapshot& snapshot);

}  // namespace tactory
