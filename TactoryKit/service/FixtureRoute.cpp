/*
 * Carries out the action tools on the fixture app by filling in a FixtureCommand and handing it to
 * the service, which posts it and waits. The target identifier comes from an element record, from
 * a search by point, or is fixed for drag, typing and key presses. Clicks and value changes also
 * move the visual cursor before the post and finish its animation after it. Each successful action
 * ends in the service's actionResult, which must follow the post so that the state read is the new
 * one.
 */
#include "FixtureRoute.h"

#include <algorithm>

#include "ActionToolHelpers.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

std::string integerText(double value) { return std::to_string(saturatingTruncatedInt64(value)); }

// The fixture element under a window point: the smallest one holding it.
std::string fixtureIdentifier(Point point, const AppSnapshot& snapshot) {
    // Elements without an identifier or a local frame are left out: the first could not be named
    // in a command, the second cannot be tested against the point.
    std::vector<std::shared_ptr<const ElementRecord>> holding;
    for (const auto& [index, record] : snapshot.elements) {
        if (record && record->identifier && record->localFrame && record->localFrame->contains(point)) holding.push_back(record);
    }
    // Sorting by area puts the innermost element first. For a point inside both a 400 by 300 panel
    // (120000) and an 80 by 20 button (1600), the button is chosen. The stable sort keeps the
    // snapshot's order between equal areas.
    std::stable_sort(holding.begin(), holding.end(), [](const auto& a, const auto& b) {
        return a->localFrame->width() * a->localFrame->height() < b->localFrame->width() * b->localFrame->height();
    });
    if (holding.empty()) {
        throw ComputerUseError::invalidArguments("No fixture element contains coordinate (" + integerText(point.x) + ", " +
                                                 integerText(point.y) + ")");
    }
    return *holding.front()->identifier;
}

std::optional<VisualCursorTarget> fixtureVisualCursorTarget(WindowServer& windows, const std::string& identifier,
                                                            const AppSnapshot& snapshot) {
    for (const auto& [index, record] : snapshot.elements) {
        // An absent identifier never equals a string, so records without one are passed over. The
        // first match in the snapshot's order wins; with no match the action goes on without a
        // cursor.
        if (record && record->identifier == identifier) return visualCursorTarget(windows, *record, snapshot);
    }
    return std::nullopt;
}

// Sets only the two fields that each command has. The optional ones stay absent until the action
// fills in those it uses.
FixtureCommand fixtureCommand(const char* kind, std::string identifier) {
    FixtureCommand command;
    command.kind = kind;
    command.identifier = std::move(identifier);
    return command;
}

}  // namespace

std::optional<FixtureRoute> FixtureRoute::of(ComputerUseService& service, const AppSnapshot& snapshot) {
    if (snapshot.mode != SnapshotMode::fixture) return std::nullopt;
    // The route keeps references to both arguments, so it must not outlive them. The action has to
    // hold its own snapshot pointer while the route runs, because the closing refresh can replace
    // the stored entry.
    return FixtureRoute(service, snapshot);
}

ToolCallResult FixtureRoute::click(const ClickArguments& arguments, MouseButtonKind button) {
    // The names bind by position, so they must follow the order in which ClickArguments declares
    // its fields.
    const auto& [app, target, clickCount, mouseButton, method] = arguments;
    if (method != ClickMethod::automatic) {
        throw ComputerUseError::message("click_method '" + std::string(clickMethodRawValue(method)) +
                                        "' is not supported for fixture apps");
    }
    FixtureCommand click = fixtureCommand("click", "");
    std::optional<VisualCursorTarget> cursorTarget;
    WindowServer& windows = service_.platform().windows();
    // An absent target gives a null pointer here and again in the other branch, so it ends in the
    // same error as a target that is neither an element nor a point.
    if (const auto* element = target ? std::get_if<ClickElement>(&*target) : nullptr) {
        auto record = ComputerUseService::lookupElement(snapshot_, element->index);
        if (!record->identifier) throw ComputerUseError::invalidArguments("fixture click requires an identifier-backed element");
        click.identifier = *record->identifier;
        cursorTarget = visualCursorTarget(windows, *record, snapshot_);
    } else {
        const auto* point = target ? std::get_if<ClickPoint>(&*target) : nullptr;
        if (!point) throw ComputerUseError::invalidArguments("click requires either element_index or x/y");
        // The point is compared directly with local frames, without the screenshot conversion that
        // a drag on other apps goes through.
        click.identifier = fixtureIdentifier({point->x, point->y}, snapshot_);
        click.x = point->x;
        click.y = point->y;
        cursorTarget = fixtureVisualCursorTarget(windows, click.identifier, snapshot_);
    }
    // The cursor arrives before the command is posted and pulses only once the post has succeeded,
    // so a failed command shows no click. A missing cursor target leaves out the animation but not
    // the click.
    if (cursorTarget) service_.moveVisualCursor(*cursorTarget);
    service_.postFixtureCommand(click);
    if (cursorTarget) service_.pulseVisualCursor(*cursorTarget, clickCount, button);
    return service_.actionResult(app, "click");
}

ToolCallResult FixtureRoute::secondaryAction(const SecondaryActionArguments& arguments, const ElementRecord& record) {
    // Nothing is posted, so there is also no wait. Any other action fails with an error that names
    // the action and the element's index.
    if (asciiLowercased(arguments.action) == "raise") return service_.actionResult(arguments.app, "perform_secondary_action");
    throw ComputerUseError::message(invalidSecondaryActionErrorMessage(arguments.action, record.index));
}

ToolCallResult FixtureRoute::scroll(const ScrollArguments& arguments, const ElementRecord& record,
                                    const std::string& direction) {
    // Commands address elements by identifier, not by index, so a record without one cannot be a
    // target.
    if (!record.identifier) throw ComputerUseError::invalidArguments("fixture scroll requires an identifier-backed element");
    FixtureCommand scroll = fixtureCommand("scroll", *record.identifier);
    scroll.direction = direction;
    scroll.pages = arguments.pages;
    service_.postFixtureCommand(scroll);
    return service_.actionResult(arguments.app, "scroll");
}

ToolCallResult FixtureRoute::drag(const DragArguments& arguments) {
    // The target is fixed and is not looked up in the snapshot. The coordinates are passed on as
    // the caller gave them.
    FixtureCommand drag = fixtureCommand("drag", "fixture-drag-pad");
    drag.x = arguments.from.x;
    drag.y = arguments.from.y;
    drag.toX = arguments.to.x;
    drag.toY = arguments.to.y;
    service_.postFixtureCommand(drag);
    return service_.actionResult(arguments.app, "drag");
}

ToolCallResult FixtureRoute::typeText(const TypeTextArguments& arguments) {
    // Text goes to this one input whichever element has the focus; the snapshot is not consulted.
    FixtureCommand type = fixtureCommand("type_text", "fixture-input");
    type.value = arguments.text;
    service_.postFixtureCommand(type);
    return service_.actionResult(arguments.app, "type_text");
}

ToolCallResult FixtureRoute::pressKey(const PressKeyArguments& arguments) {
    FixtureCommand press = fixtureCommand("press_key", "fixture-key-capture");
    // The key text is forwarded as given, without being parsed here.
    press.value = arguments.key;
    service_.postFixtureCommand(press);
    return service_.actionResult(arguments.app, "press_key");
}

ToolCallResult FixtureRoute::setValue(const SetValueArguments& arguments, const ElementRecord& record) {
    // Checked before the cursor moves, so a refused call has no visible effect.
    if (!record.identifier) throw ComputerUseError::invalidArguments("fixture set_value requires a known element identifier");
    std::optional<VisualCursorTarget> cursorTarget = visualCursorTarget(service_.platform().windows(), record, snapshot_);
    if (cursorTarget) service_.moveVisualCursor(*cursorTarget);
    FixtureCommand set = fixtureCommand("set_value", *record.identifier);
    set.value = arguments.value;
    service_.postFixtureCommand(set);
    // Runs after the post and its wait, so the cursor comes to rest once the app has had time to
    // take the value. If the post throws, this step is skipped.
    if (cursorTarget) service_.settleVisualCursor(*cursorTarget);
    return service_.actionResult(arguments.app, "set_value");
}

}  // namespace tactory
