/*
 * Carries points from screenshot pixels to window points, on to global screen points, and from
 * there to the bottom-left space of the software cursor. The first steps use only what the
 * snapshot stores, while the last asks the window server for its displays. An element enters by
 * the centre of its frame, a computed screen point directly at the last step.
 */
#include "SnapshotCoordinates.h"

#include "ComputerUseError.h"
#include "PNGEncoding.h"
#include "Platform.h"

namespace tactory {
namespace {

// Layer 0 stands in when the snapshot has a window identifier but no layer.
std::optional<CursorTargetWindow> targetWindow(const AppSnapshot& snapshot) {
    if (!snapshot.targetWindowID) return std::nullopt;
    return CursorTargetWindow{*snapshot.targetWindowID, snapshot.targetWindowLayer.value_or(0)};
}

}  // namespace

std::optional<Size> screenshotPixelSize(const AppSnapshot& snapshot) {
    if (!snapshot.screenshotPNGData) return std::nullopt;
    auto size = pngPixelSize(*snapshot.screenshotPNGData);
    // A side of zero or less counts as unknown, which keeps the scale division below away from
    // zero.
    if (!size || size->first <= 0 || size->second <= 0) return std::nullopt;
    return Size{static_cast<double>(size->first), static_cast<double>(size->second)};
}

Point screenshotPixelToWindowPointInSnapshot(const AppSnapshot& snapshot, Point point) {
    auto pixels = screenshotPixelSize(snapshot);
    const auto& bounds = snapshot.windowBounds;
    if (!pixels || !bounds || !(bounds->width() > 0) || !(bounds->height() > 0)) return point;
    // Each axis has its own ratio: for a screenshot 1600 pixels wide of a window 800 points wide,
    // x 300 becomes 300 / (1600 / 800) = 150.
    return {point.x / (pixels->width / bounds->width()), point.y / (pixels->height / bounds->height())};
}

Point windowPointToGlobalPoint(const AppSnapshot& snapshot, Point point) {
    if (!snapshot.windowBounds) {
        throw ComputerUseError::stateUnavailable("No window bounds are available for " +
                                                 snapshot.app.bundleIdentifier.value_or(snapshot.app.name) +
                                                 ". Run get_app_state after bringing the app on screen.");
    }
    return {snapshot.windowBounds->minX() + point.x, snapshot.windowBounds->minY() + point.y};
}

std::vector<VisualCursorScreenMapping> currentVisualCursorScreenMappings(WindowServer& windows) {
    auto displays = windows.displays();
    // The cursor's space counts y upwards from the bottom edge of the primary display.
    double primaryBottom = 0;
    for (const auto& display : displays) {
        if (display.isPrimary) primaryBottom = display.frame.maxY();
    }
    // Without a display marked as primary, the first one listed supplies the edge.
    if (primaryBottom == 0 && !displays.empty()) primaryBottom = displays.front().frame.maxY();
    std::vector<VisualCursorScreenMapping> mappings;
    for (const auto& display : displays) {
        Rect frame = display.frame.standardized();
        // The size stays and the vertical position is mirrored: with primaryBottom 900, a display
        // spanning y -1080 to 0 gets its lower edge at 900 - 0 = 900.
        Rect appKit{{frame.minX(), primaryBottom - frame.maxY()}, frame.size};
        mappings.push_back({frame, appKit});
    }
    return mappings;
}

Point screenStatePointToAppKitGlobalPoint(const std::vector<VisualCursorScreenMapping>& mappings, Point point) {
    for (const auto& mapping : mappings) {
        if (!mapping.screenStateFrame.contains(point)) continue;
        // The distance from the display's top is taken off its upper edge in cursor space: on a
        // primary display 900 points high at the origin, y 200 becomes 900 - 200 = 700.
        return {point.x - mapping.screenStateFrame.minX() + mapping.appKitFrame.minX(),
                mapping.appKitFrame.maxY() - (point.y - mapping.screenStateFrame.minY())};
    }
    return point;
}

std::optional<VisualCursorTarget> visualCursorTarget(WindowServer& windows, const ElementRecord& record,
                                                     const AppSnapshot& snapshot) {
    if (!record.localFrame || !snapshot.windowBounds) return std::nullopt;
    Point screenPoint{snapshot.windowBounds->minX() + record.localFrame->center().x,
                      snapshot.windowBounds->minY() + record.localFrame->center().y};
    return visualCursorTarget(windows, screenPoint, snapshot);
}

VisualCursorTarget visualCursorTarget(WindowServer& windows, Point screenPoint, const AppSnapshot& snapshot) {
    return {screenStatePointToAppKitGlobalPoint(currentVisualCursorScreenMappings(windows), screenPoint),
            targetWindow(snapshot)};
}

}  // namespace tactory
