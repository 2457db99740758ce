// The set_value tool: an element's "AXValue" replaced by the given text.

#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "SnapshotCoordinates.h"

namespace tactory {

bool setValueAttributeIsSettable(AXError result, bool settable, std::string_view attribute) {
    if (result == AXError::attributeUnsupported) return false;
    if (result != AXError::success) {
        throw ComputerUseError::message("AXUIElementIsAttributeSettable(" + std::string(attribute) + ") failed with " +
                                        std::to_string(static_cast<int32_t>(result)));
    }
    return settable;
}

ToolCallResult ComputerUseService::setValue(const SetValueArguments& arguments) {
    const auto& [app, elementIndex, value] = arguments;
    auto snapshot = snapshotForElementAction(app);
    auto record = lookupElement(*snapshot, elementIndex);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->setValue(arguments, *record);
    std::optional<VisualCursorTarget> cursorTarget = visualCursorTarget(platform().windows(), *record, *snapshot);
    if (!record->element) throw ComputerUseError::stateUnavailable("element " + elementIndex + " has no backing accessibility object");
    Accessibility& accessibility = platform().accessibility();
    auto settable = accessibility.isAttributeSettable(*record->element, ax::attribute::value);
    if (!setValueAttributeIsSettable(settable.error(), settable.ok() && *settable, ax::attribute::value)) {
        throw ComputerUseError::message("Cannot set a value for an element that is not settable");
    }
    if (cursorTarget) moveVisualCursor(*cursorTarget);
    if (AXError error = accessibility.setAttributeValue(*record->element, ax::attribute::value, AXValue(value)); error != AXError::success) {
        if (cursorTarget) settleVisualCursor(*cursorTarget);
        throw ComputerUseError::message("AXUIElementSetAttributeValue failed with " + std::to_string(static_cast<int32_t>(error)));
    }
    pause(0.1);
    if (cursorTarget) settleVisualCursor(*cursorTarget);
    return actionResult(app, "set_value");
}

}  // namespace tactory
