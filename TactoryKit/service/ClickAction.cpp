// The click tool: an element of the latest snapshot by its number, or a point of its screenshot,
// delivered by one of five methods. `auto` tries accessibility first and then mouse events posted
// to the app (the real pointer only when the switch allows it).

#include <algorithm>
#include <cmath>

#include "AccessibilityClickResolution.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputFallbackDiagnostics.h"
#include "InputSimulation.h"
#include "SkyClickDispatcher.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

std::string integerText(double value) { return std::to_string(saturatingTruncatedInt64(value)); }

// Text for the diagnostics line only: x=120.6 and y=48.2 are logged without their fractions, while
// the click itself keeps the full values.
std::string coordinateDescription(double x, double y) { return "x=" + integerText(x) + " y=" + integerText(y); }

// Replaces the text of a ComputerUseError raised by a posted click. It is used only on the branch
// where the switch is off, so the advice to set the variable applies.
const char* fallbackRefusal =
    "click could not be handled through accessibility, and global pointer fallback is disabled. Set "
    "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 to allow physical-pointer fallback for this process.";

// An item of a menu that is listed while its popup is not on screen (held open without it) has no
// frame: it is pressed through accessibility alone, where no point is needed.
bool isFramelessMenuItem(const ElementRecord& record) {
    // Both conditions must hold: a menu item that has a frame is clicked like other elements, and
    // a frameless element of another role is refused.
    return !record.localFrame && (record.role == ax::role::menuItem || record.role == ax::role::menu ||
                                  record.role == ax::role::menuBarItem);
}

// Clicks posted to the app stop at the first release that nothing reacted to after the first one:
// the result says how many happened, so that the caller does not take a double click as done.
std::optional<std::string> cutShortNote(int64_t clicksSent, int64_t clickCount, Point screenPoint) {
    if (clicksSent >= clickCount) return std::nullopt;
    // With clickCount 3 and clicksSent 1 this reads "Only 1 of 3 clicks took effect" and names
    // click 2 as the one without a reaction.
    return "Only " + std::to_string(clicksSent) + " of " + std::to_string(clickCount) + " clicks took effect: nothing at (" +
           integerText(screenPoint.x) + ", " + integerText(screenPoint.y) + ") reacted to click " +
           std::to_string(clicksSent + 1) + ", so no further clicks were sent.";
}

}  // namespace

// Checks the arguments, takes a snapshot, hands the press to clickElement or clickCoordinates,
// then builds the result from a new state. The argument checks come first, so a refused method,
// button or count ends the call before a snapshot is requested or the visual cursor moves.
ToolCallResult ComputerUseService::click(const ClickArguments& arguments) {
    // The names bind by position, so reordering the fields of ClickArguments would change what
    // each name means here.
    const auto& [app, target, clickCount, mouseButton, clickMethod] = arguments;
    // At most one of element and point is non-null. Both are null without a target, which is
    // refused only after the fixture route has had its turn.
    const ClickElement* element = target ? std::get_if<ClickElement>(&*target) : nullptr;
    const ClickPoint* point = target ? std::get_if<ClickPoint>(&*target) : nullptr;
    validateClickMethod(clickMethod, element != nullptr, settings().globalPointerFallbacksAllowed);
    validateSkyClickArguments(clickMethod, mouseButton, clickCount);
    MouseButtonKind button = parseMouseButton(mouseButton);
    if (clickCount < 1) {
        throw ComputerUseError::invalidArguments("click_count must be at least 1, got " + std::to_string(clickCount));
    }
    if (clickCount > maximumClickCount) {
        throw ComputerUseError::invalidArguments("click_count must be at most " + std::to_string(maximumClickCount));
    }
    // NaN fails every ordered comparison, so it could slip through a later range check; it is
    // stopped before coordinates are converted.
    if (point && (!std::isfinite(point->x) || !std::isfinite(point->y))) {
        throw ComputerUseError::invalidArguments("x and y must be finite numbers");
    }

    auto snapshot = element ? snapshotForElementAction(app) : snapshotForAction(app);
    // A fixture gets the raw arguments and its result is returned as it is, so the cursor, the
    // caret memory and the note below are skipped.
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->click(arguments, button);
    if (!target) throw ComputerUseError::invalidArguments("click requires either element_index or x/y");

    // Filled by the callee before it presses, so the handler below can still settle the cursor
    // when the press throws. It stays empty when the call fails before a point is known, or when a
    // frameless menu item was pressed.
    std::optional<VisualCursorTarget> cursorTarget;
    std::optional<std::string> note;
    try {
        // The other branch dereferences point, so it relies on a target being either an element or
        // a point; a third kind would need its own branch.
        if (element) note = clickElement(*snapshot, element->index, clickCount, button, clickMethod, cursorTarget);
        else note = clickCoordinates(*snapshot, point->x, point->y, clickCount, button, clickMethod, cursorTarget);
    } catch (...) {
        // A failed click settles the cursor and does not pulse it; the bare throw passes the
        // original exception on unchanged.
        if (cursorTarget) settleVisualCursor(*cursorTarget);
        throw;
    }
    if (cursorTarget) pulseVisualCursor(*cursorTarget, clickCount, button);
    // A window the sky click has just reached is not brought forward by the state after it.
    SnapshotRequest after;
    if (clickMethod == ClickMethod::skyClick) after.recovery = SnapshotRecoveryPolicy::skipWindowRecovery;
    ToolCallResult result = actionResult(app, "click", after);
    // Exactly one of the two optionals is set. The index or pixel is resolved against the snapshot
    // the click used, because the state taken after the click may number or place things
    // differently.
    if (button == MouseButtonKind::left) {
        std::optional<AXElement> clickedElement;
        std::optional<Point> clickedPoint;
        if (element) clickedElement = lookupElement(*snapshot, element->index)->element;
        else clickedPoint = windowPointToGlobalPoint(*snapshot, screenshotPixelToWindowPointInSnapshot(*snapshot, {point->x, point->y}));
        rememberCaretPlacedByClick(app, clickedElement, clickedPoint);
    }
    // The note becomes the second item, so the result must already hold at least one.
    if (note) result.content.insert(result.content.begin() + 1, ToolResultContentItem::text(*note));
    return result;
}

// Returns a note for the caller, or nothing when there is nothing to add; failure is reported by
// throwing.
std::optional<std::string> ComputerUseService::clickElement(const AppSnapshot& snapshot, const std::string& elementIndex, int64_t clickCount,
                                      MouseButtonKind button, ClickMethod method,
                                      std::optional<VisualCursorTarget>& cursorTarget) {
    auto record = lookupElement(snapshot, elementIndex);
    AccessibilityClickResolver resolver(platform(), snapshot, diagnostics());
    resolver.limitToShownElements();
    std::vector<Point> points = resolver.clickActionPoints(*record);
    // The press is the last operand, so it runs only once the other conditions hold. Without a
    // point there is nothing to hit test, hence the skipped steps. If it fails, control falls to
    // the error below.
    if (points.empty() && isFramelessMenuItem(*record) &&
        (method == ClickMethod::automatic || method == ClickMethod::accessibility) &&
        resolver.performAXClickSequence(*record, button, clickCount, NearbyHitTesting::skip, ActivationFallback::skip)) {
        return std::nullopt;
    }
    if (points.empty()) throw ComputerUseError::stateUnavailable("element " + elementIndex + " has no clickable frame");
    // Only the first point serves the cursor and the pointer methods; the accessibility sequence
    // is given the record instead.
    Point windowPoint = points.front();
    Point screenPoint = windowPointToGlobalPoint(snapshot, windowPoint);
    cursorTarget = visualCursorTarget(platform().windows(), screenPoint, snapshot);
    moveVisualCursor(*cursorTarget);

    std::string description = "element_index=" + elementIndex;
    // The first two methods run the same accessibility sequence and differ only when it fails: one
    // goes on to the pointer, the other reports an error.
    switch (method) {
        case ClickMethod::automatic:
            if (resolver.performAXClickSequence(*record, button, clickCount, NearbyHitTesting::include,
                                                ActivationFallback::allow)) {
                return std::nullopt;
            }
            return pointerFallback(snapshot, screenPoint, description, clickCount, button);
        case ClickMethod::accessibility:
            if (resolver.performAXClickSequence(*record, button, clickCount, NearbyHitTesting::include,
                                                ActivationFallback::allow)) {
                return std::nullopt;
            }
            throw ComputerUseError::message("click_method 'accessibility' could not click element_index=" + elementIndex);
        case ClickMethod::appPost:
        case ClickMethod::skyClick:
        case ClickMethod::global:
            return clickWithMethod(snapshot, method, screenPoint, windowPoint, description, clickCount, button);
    }
    return std::nullopt;
}

// Converts the screenshot pixel to a window point and that to a screen point: accessibility
// searches by the first, pointer events and the cursor use the second.
std::optional<std::string> ComputerUseService::clickCoordinates(const AppSnapshot& snapshot, double x, double y, int64_t clickCount,
                                          MouseButtonKind button, ClickMethod method,
                                          std::optional<VisualCursorTarget>& cursorTarget) {
    Point windowPoint = screenshotPixelToWindowPointInSnapshot(snapshot, {x, y});
    Point screenPoint = windowPointToGlobalPoint(snapshot, windowPoint);
    cursorTarget = visualCursorTarget(platform().windows(), screenPoint, snapshot);
    moveVisualCursor(*cursorTarget);

    std::string description = coordinateDescription(x, y);
    switch (method) {
        case ClickMethod::accessibility: throw ComputerUseError::message("click_method 'accessibility' requires element_index");
        case ClickMethod::automatic: {
            AccessibilityClickResolver resolver(platform(), snapshot, diagnostics());
            // Set before the loop because one resolver, and so this limit, serves all the
            // candidates.
            resolver.limitDescendantsToPoint(windowPoint);
            for (const auto& candidate : resolver.clickCandidates(windowPoint)) {
                // Were activation allowed, activating the window for the first candidate would
                // count as success, and neither the later candidates nor the pointer would be
                // tried.
                if (resolver.performAXClickSequence(*candidate, button, clickCount, NearbyHitTesting::skip,
                                                    ActivationFallback::skip)) {
                    return std::nullopt;
                }
            }
            // Reached when no candidate took the press, including when there were none.
            return pointerFallback(snapshot, screenPoint, description, clickCount, button);
        }
        case ClickMethod::appPost:
        case ClickMethod::skyClick:
        case ClickMethod::global:
            return clickWithMethod(snapshot, method, screenPoint, windowPoint, description, clickCount, button);
    }
    return std::nullopt;
}

// Runs exactly the method asked for, with no fallback: errors go to the caller. Only the app post
// can return a note, since it alone reports how many clicks were sent.
std::optional<std::string> ComputerUseService::clickWithMethod(const AppSnapshot& snapshot, ClickMethod method, Point screenPoint,
                                         Point windowPoint, const std::string& targetDescription, int64_t clickCount,
                                         MouseButtonKind button) {
    switch (method) {
        case ClickMethod::appPost:
            // Logged before the events are posted, so the decision is on record even if posting
            // throws.
            diagnostics().clickDecision("requested=app_post executed=pid_post target=" + targetDescription);
            return cutShortNote(InputSimulation::clickTargeted(platform(), screenPoint, button, clickCount, snapshot.app.pid),
                                clickCount, screenPoint);
        case ClickMethod::skyClick: {
            // Both optionals are dereferenced below, so both must be present.
            if (!snapshot.windowBounds || !snapshot.targetWindowID) {
                throw ComputerUseError::stateUnavailable(
                    "click_method 'sky_click' requires a current on-screen target window. Run get_app_state again.");
            }
            diagnostics().clickDecision("requested=sky_click executed=skylight_pid_post target=" + targetDescription);
            // The first two fields are both points, screen then window; swapping them would still
            // compile.
            SkyClickTarget target{screenPoint, windowPoint, *snapshot.windowBounds, *snapshot.targetWindowID, snapshot.app.pid};
            SkyClickDispatcher::click(platform(), target, clickCount, skyLight());
            return std::nullopt;
        }
        case ClickMethod::global:
            // Checked again where the pointer is used, so this branch cannot move it with the
            // switch off, whoever calls.
            if (!settings().globalPointerFallbacksAllowed) throw ComputerUseError::message(globalClickMethodRefusal);
            diagnostics().clickDecision("requested=global executed=global_hid target=" + targetDescription);
            prepareGlobalPointer(snapshot);
            InputSimulation::clickGlobally(platform(), screenPoint, button, clickCount);
            return std::nullopt;
        // Both callers handle these two methods themselves. Returning nothing would read as a
        // completed click, so a new caller must not send them here.
        case ClickMethod::automatic:
        case ClickMethod::accessibility: return std::nullopt;
    }
    return std::nullopt;
}

// Takes one of two routes and never both: with the switch on the click is global and no app post
// is tried; with it off the click is posted to the app's pid.
std::optional<std::string> ComputerUseService::pointerFallback(const AppSnapshot& snapshot, Point screenPoint,
                                         const std::string& targetDescription, int64_t clickCount, MouseButtonKind button) {
    if (settings().globalPointerFallbacksAllowed) {
        diagnostics().globalPointerFallback("click", targetDescription, snapshot);
        prepareGlobalPointer(snapshot);
        InputSimulation::clickGlobally(platform(), screenPoint, button, clickCount);
        return std::nullopt;
    }
    try {
        return cutShortNote(InputSimulation::clickTargeted(platform(), screenPoint, button, clickCount, snapshot.app.pid),
                            clickCount, screenPoint);
    } catch (const ComputerUseError&) {
        throw ComputerUseError::message(fallbackRefusal);
    }
}

}  // namespace tactory
