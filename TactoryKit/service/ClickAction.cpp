// The click tool: an element of the latest snapshot by its number, or a point of its screenshot,
// delivered by one of five methods. `auto` tries accessibility first and then mouse events posted
// to the app (the real pointer only when the switch allows it).

#include <algorithm>
#include <cmath>

#include "AccessibilityClickResolution.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "InputFallbackSwitches.h"
#include "InputSimulation.h"
#include "SkyClickDispatcher.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

std::string integerText(double value) { return std::to_string(saturatingTruncatedInt64(value)); }

std::string coordinateDescription(double x, double y) { return "x=" + integerText(x) + " y=" + integerText(y); }

const char* fallbackRefusal =
    "click could not be handled through accessibility, and global pointer fallback is disabled. Set "
    "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 to allow physical-pointer fallback for this process.";

// The fixture element under a window point: the smallest one holding it.
std::string fixtureIdentifier(Point point, const AppSnapshot& snapshot) {
    std::vector<RecordPointer> holding;
    for (const auto& [index, record] : snapshot.elements) {
        if (record && record->identifier && record->localFrame && record->localFrame->contains(point)) holding.push_back(record);
    }
    std::stable_sort(holding.begin(), holding.end(), [](const RecordPointer& a, const RecordPointer& b) {
        return a->localFrame->width() * a->localFrame->height() < b->localFrame->width() * b->localFrame->height();
    });
    if (holding.empty()) {
        throw ComputerUseError::invalidArguments("No fixture element contains coordinate (" + integerText(point.x) + ", " +
                                                 integerText(point.y) + ")");
    }
    return *holding.front()->identifier;
}

// An item of a menu that is listed while its popup is not on screen (held open without it) has no
// frame: it is pressed through accessibility alone, where no point is needed.
bool isFramelessMenuItem(const ElementRecord& record) {
    return !record.localFrame && (record.role == ax::role::menuItem || record.role == ax::role::menu ||
                                  record.role == ax::role::menuBarItem);
}

// Clicks posted to the app stop at the first release that nothing reacted to after the first one:
// the result says how many happened, so that the caller does not take a double click as done.
std::optional<std::string> cutShortNote(int64_t clicksSent, int64_t clickCount, Point screenPoint) {
    if (clicksSent >= clickCount) return std::nullopt;
    return "Only " + std::to_string(clicksSent) + " of " + std::to_string(clickCount) + " clicks took effect: nothing at (" +
           integerText(screenPoint.x) + ", " + integerText(screenPoint.y) + ") reacted to click " +
           std::to_string(clicksSent + 1) + ", so no further clicks were sent.";
}

std::optional<VisualCursorTarget> fixtureVisualCursorTarget(WindowServer& windows, const std::string& identifier, const AppSnapshot& snapshot) {
    for (const auto& [index, record] : snapshot.elements) {
        if (record && record->identifier == identifier) return visualCursorTarget(windows, *record, snapshot);
    }
    return std::nullopt;
}

}  // namespace

ToolCallResult ComputerUseService::click(const std::string& app, const std::optional<std::string>& elementIndex,
                                         std::optional<double> x, std::optional<double> y, int64_t clickCount,
                                         const std::string& mouseButton, ClickMethod clickMethod) {
    validateClickMethod(clickMethod, elementIndex.has_value(), globalPointerFallbacksEnabled(configuration()));
    validateSkyClickArguments(clickMethod, mouseButton, clickCount);
    MouseButtonKind button = parseMouseButton(mouseButton);
    if (clickCount < 1) {
        throw ComputerUseError::invalidArguments("click_count must be at least 1, got " + std::to_string(clickCount));
    }
    if (clickCount > maximumClickCount) {
        throw ComputerUseError::invalidArguments("click_count must be at most " + std::to_string(maximumClickCount));
    }
    bool byCoordinates = !elementIndex && x && y;
    if (byCoordinates && (!std::isfinite(*x) || !std::isfinite(*y))) {
        throw ComputerUseError::invalidArguments("x and y must be finite numbers");
    }

    auto snapshot = elementIndex ? snapshotForElementAction(app) : snapshotForAction(app);
    if (snapshot->mode == SnapshotMode::fixture) {
        return clickFixture(app, *snapshot, elementIndex, x, y, clickCount, button, clickMethod);
    }
    if (!elementIndex && !byCoordinates) throw ComputerUseError::invalidArguments("click requires either element_index or x/y");

    std::optional<VisualCursorTarget> cursorTarget;
    std::optional<std::string> note;
    try {
        if (elementIndex) note = clickElement(*snapshot, *elementIndex, clickCount, button, clickMethod, cursorTarget);
        else note = clickCoordinates(*snapshot, *x, *y, clickCount, button, clickMethod, cursorTarget);
    } catch (...) {
        if (cursorTarget) settleVisualCursor(*cursorTarget);
        throw;
    }
    if (cursorTarget) pulseVisualCursor(*cursorTarget, clickCount, button);
    ToolCallResult result = actionResult(app, "click",
                                         clickMethod == ClickMethod::skyClick ? SnapshotRecoveryPolicy::skipWindowRecovery
                                                                              : SnapshotRecoveryPolicy::allowWindowRecovery);
    if (note) result.content.insert(result.content.begin() + 1, ToolResultContentItem::text(*note));
    return result;
}

std::optional<std::string> ComputerUseService::clickElement(const AppSnapshot& snapshot, const std::string& elementIndex, int64_t clickCount,
                                      MouseButtonKind button, ClickMethod method,
                                      std::optional<VisualCursorTarget>& cursorTarget) {
    auto record = lookupElement(snapshot, elementIndex);
    AccessibilityClickResolver resolver(platform(), snapshot, configuration());
    resolver.limitToShownElements();
    std::vector<Point> points = resolver.clickActionPoints(*record);
    if (points.empty() && isFramelessMenuItem(*record) &&
        (method == ClickMethod::automatic || method == ClickMethod::accessibility) &&
        resolver.performAXClickSequence(*record, button, clickCount, false, false)) {
        return std::nullopt;
    }
    if (points.empty()) throw ComputerUseError::stateUnavailable("element " + elementIndex + " has no clickable frame");
    Point windowPoint = points.front();
    Point screenPoint = windowPointToGlobalPoint(snapshot, windowPoint);
    cursorTarget = visualCursorTarget(platform().windows(), screenPoint, snapshot);
    moveVisualCursor(*cursorTarget);

    std::string description = "element_index=" + elementIndex;
    switch (method) {
        case ClickMethod::automatic:
            if (resolver.performAXClickSequence(*record, button, clickCount, true, true)) return std::nullopt;
            return pointerFallback(snapshot, screenPoint, description, clickCount, button);
        case ClickMethod::accessibility:
            if (resolver.performAXClickSequence(*record, button, clickCount, true, true)) return std::nullopt;
            throw ComputerUseError::message("click_method 'accessibility' could not click element_index=" + elementIndex);
        case ClickMethod::appPost:
        case ClickMethod::skyClick:
        case ClickMethod::global:
            return clickWithMethod(snapshot, method, screenPoint, windowPoint, description, clickCount, button);
    }
    return std::nullopt;
}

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
            AccessibilityClickResolver resolver(platform(), snapshot, configuration());
            resolver.limitDescendantsToPoint(windowPoint);
            for (const auto& candidate : resolver.clickCandidates(windowPoint)) {
                if (resolver.performAXClickSequence(*candidate, button, clickCount, false, false)) return std::nullopt;
            }
            return pointerFallback(snapshot, screenPoint, description, clickCount, button);
        }
        case ClickMethod::appPost:
        case ClickMethod::skyClick:
        case ClickMethod::global:
            return clickWithMethod(snapshot, method, screenPoint, windowPoint, description, clickCount, button);
    }
    return std::nullopt;
}

std::optional<std::string> ComputerUseService::clickWithMethod(const AppSnapshot& snapshot, ClickMethod method, Point screenPoint,
                                         Point windowPoint, const std::string& targetDescription, int64_t clickCount,
                                         MouseButtonKind button) {
    switch (method) {
        case ClickMethod::appPost:
            debugClickDecision(configuration(), "requested=app_post executed=pid_post target=" + targetDescription);
            return cutShortNote(InputSimulation::clickTargeted(platform(), screenPoint, button, clickCount, snapshot.app.pid),
                                clickCount, screenPoint);
        case ClickMethod::skyClick: {
            if (!snapshot.windowBounds || !snapshot.targetWindowID) {
                throw ComputerUseError::stateUnavailable(
                    "click_method 'sky_click' requires a current on-screen target window. Run get_app_state again.");
            }
            debugClickDecision(configuration(), "requested=sky_click executed=skylight_pid_post target=" + targetDescription);
            SkyClickTarget target{screenPoint, windowPoint, *snapshot.windowBounds, *snapshot.targetWindowID, snapshot.app.pid};
            SkyClickDispatcher::click(platform(), target, clickCount, skyLight());
            return std::nullopt;
        }
        case ClickMethod::global:
            if (!globalPointerFallbacksEnabled(configuration())) throw ComputerUseError::message(globalClickMethodRefusal);
            debugClickDecision(configuration(), "requested=global executed=global_hid target=" + targetDescription);
            prepareGlobalPointer(snapshot);
            InputSimulation::clickGlobally(platform(), screenPoint, button, clickCount);
            return std::nullopt;
        case ClickMethod::automatic:
        case ClickMethod::accessibility: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ComputerUseService::pointerFallback(const AppSnapshot& snapshot, Point screenPoint,
                                         const std::string& targetDescription, int64_t clickCount, MouseButtonKind button) {
    if (globalPointerFallbacksEnabled(configuration())) {
        debugInputFallback(configuration(), "click", targetDescription, snapshot);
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

ToolCallResult ComputerUseService::clickFixture(const std::string& app, const AppSnapshot& snapshot,
                                                const std::optional<std::string>& elementIndex, std::optional<double> x,
                                                std::optional<double> y, int64_t clickCount, MouseButtonKind button,
                                                ClickMethod method) {
    if (method != ClickMethod::automatic) {
        throw ComputerUseError::message("click_method '" + std::string(clickMethodRawValue(method)) +
                                        "' is not supported for fixture apps");
    }
    FixtureCommand command;
    command.kind = "click";
    std::optional<VisualCursorTarget> cursorTarget;
    if (elementIndex) {
        auto record = lookupElement(snapshot, *elementIndex);
        if (!record->identifier) throw ComputerUseError::invalidArguments("fixture click requires an identifier-backed element");
        command.identifier = *record->identifier;
        cursorTarget = visualCursorTarget(platform().windows(), *record, snapshot);
    } else {
        if (!x || !y) throw ComputerUseError::invalidArguments("click requires either element_index or x/y");
        command.identifier = fixtureIdentifier({*x, *y}, snapshot);
        command.x = x;
        command.y = y;
        cursorTarget = fixtureVisualCursorTarget(platform().windows(), command.identifier, snapshot);
    }
    if (cursorTarget) moveVisualCursor(*cursorTarget);
    postFixtureCommand(command);
    if (cursorTarget) pulseVisualCursor(*cursorTarget, clickCount, button);
    return actionResult(app, "click");
}

}  // namespace tactory
