// The drag tool: press, move and release between two screenshot points, posted to the app or, when
// the switch allows it, through the real pointer; the result says which path carried it.

#include <cmath>

#include "ActionToolHelpers.h"
#include "WriteReadback.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputFallbackDiagnostics.h"
#include "InputSimulation.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {

// Adds the note to a finished result and changes nothing about the delivery. The name of the drags
// that need the real pointer differs by platform and comes from the platform's texts.
ToolCallResult appendingDragDeliveryNote(ToolCallResult result, DragDeliveryPath path, const PlatformTexts& texts) {
    std::string note =
        path == DragDeliveryPath::globalPointer
            ? "Drag delivered via global pointer path: TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS is enabled, so the real "
              "pointer may have moved and foreground focus may have changed."
            : "Drag delivered via app_post: mouse events were posted directly to the target process and the system "
              "pointer did not move. This path cannot drive " + texts.pointerOnlyDragSessions() +
                  ". If the drag had no effect, set "
              "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 in the server process environment to use the global pointer "
              "path, which may move the real pointer and change foreground focus.";
    return appendingNote(std::move(result), note);
}

ToolCallResult ComputerUseService::drag(const DragArguments& arguments) {
    const std::string& app = arguments.app;
    const double fromX = arguments.from.x, fromY = arguments.from.y, toX = arguments.to.x, toY = arguments.to.y;
    // Checked before the snapshot is fetched, so a NaN or infinite coordinate fails before any app
    // is touched.
    for (double value : {fromX, fromY, toX, toY}) {
        if (!std::isfinite(value)) throw ComputerUseError::invalidArguments("from_x, from_y, to_x and to_y must be finite numbers");
    }
    auto snapshot = snapshotForAction(app);
    // The fixture route must come before the conversion below, because it takes the four numbers
    // unconverted.
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->drag(arguments);
    // Each end goes from screenshot pixel to window point to screen point. Both use the same
    // snapshot, so they share one window position and scale.
    Point from = windowPointToGlobalPoint(*snapshot, screenshotPixelToWindowPointInSnapshot(*snapshot, {fromX, fromY}));
    Point to = windowPointToGlobalPoint(*snapshot, screenshotPixelToWindowPointInSnapshot(*snapshot, {toX, toY}));
    // Used only for the diagnostic text: 12.9 becomes "12", and a value beyond the 64-bit range is
    // clamped, where a plain cast would be undefined. The drag itself keeps the fractions.
    auto integer = [](double value) { return std::to_string(saturatingTruncatedInt64(value)); };
    std::string description = "from=(" + integer(fromX) + ", " + integer(fromY) + ") to=(" + integer(toX) + ", " + integer(toY) + ")";
    // Read once, so the path taken and the path named in the note agree.
    bool global = settings().globalPointerFallbacksAllowed;
    if (global) {
        diagnostics().globalPointerFallback("drag", description, *snapshot);
        // Events through the real pointer go to whatever lies under it, so the target window has
        // to be in front before the press. The targeted path addresses the process by its id and
        // needs no such step.
        prepareGlobalPointer(*snapshot);
        InputSimulation::dragGlobally(platform(), from, to);
    } else {
        InputSimulation::dragTargeted(platform(), from, to, snapshot->app.pid);
    }
    // The note is added even when actionResult could only report that the new state is unreadable,
    // since the drag was still delivered.
    return appendingDragDeliveryNote(actionResult(app, "drag"), global ? DragDeliveryPath::globalPointer : DragDeliveryPath::appPost,
                                     platform().texts());
}

}  // namespace tactory
