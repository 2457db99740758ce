#pragma once

// The action tools on the fixture app "TactoryFixture": no accessibility call and no input event,
// but one command through the fixture bridge, 0.15 s for the app to apply it, and the state it
// publishes next. Each action chooses this route once, right after taking its snapshot, when that
// snapshot is the fixture's (FixtureRoute::of); everything the fixture does differently is here.

#include <optional>

#include "AccessibilitySnapshot.h"
#include "MouseButtonKind.h"
#include "ToolArguments.h"
#include "ToolCallResult.h"

namespace tactory {

class ComputerUseService;

class FixtureRoute {
public:
    // The route for an action on `snapshot`, or nothing when the snapshot is not the fixture's.
    static std::optional<FixtureRoute> of(ComputerUseService& service, const AppSnapshot& snapshot);

    // Only `auto` clicks; by element (which must have an identifier) or by the smallest element
    // holding the point, whose numbers are taken as the fixture window's points. The cursor moves
    // to the element first and pulses after.
    ToolCallResult click(const ClickArguments& arguments, MouseButtonKind button);
    // Only "raise" in any letter case, which answers the state at once without a command.
    ToolCallResult secondaryAction(const SecondaryActionArguments& arguments, const ElementRecord& record);
    // `direction` lower-cased.
    ToolCallResult scroll(const ScrollArguments& arguments, const ElementRecord& record, const std::string& direction);
    ToolCallResult drag(const DragArguments& arguments);
    ToolCallResult typeText(const TypeTextArguments& arguments);
    ToolCallResult pressKey(const PressKeyArguments& arguments);
    // The cursor moves to the element first and settles after.
    ToolCallResult setValue(const SetValueArguments& arguments, const ElementRecord& record);

private:
    FixtureRoute(ComputerUseService& service, const AppSnapshot& snapshot) : service_(service), snapshot_(snapshot) {}

    ComputerUseService& service_;
    const AppSnapshot& snapshot_;
};

}  // namespace tactory
