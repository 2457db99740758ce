// The set_value tool: an element's "AXValue" replaced by the given text, then read back: an element
// that did not change fails the tool, one that cut or adjusted the value says so in the result.

#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "SnapshotCoordinates.h"
#include "WriteReadback.h"

namespace tactory {

// Separates "not settable" from "could not be asked": an unsupported attribute is a plain false,
// any other error throws, and only a successful query lets the flag decide. The type_text tool
// relies on the same distinction.
bool setValueAttributeIsSettable(AXError result, bool settable, std::string_view attribute, const PlatformTexts& texts) {
    if (result == AXError::attributeUnsupported) return false;
    if (result != AXError::success) {
        throw ComputerUseError::message(texts.accessibilityCallFailed(AccessibilityCall::isAttributeSettable, attribute, result));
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
    // The flag is read only when the query succeeded; after a failure false is passed, and the
    // error code decides alone.
    if (!setValueAttributeIsSettable(settable.error(), settable.ok() && *settable, ax::attribute::value, platform().texts())) {
        throw ComputerUseError::message("Cannot set a value for an element that is not settable");
    }
    const AXElement& element = *record->element;
    std::optional<AXValue> before;
    // Must be read before the write, since writeOutcome compares against it to tell an unchanged
    // element. It stays empty when the read fails.
    if (auto read = accessibility.copyAttributeValue(element, ax::attribute::value)) before = *read;
    if (cursorTarget) moveVisualCursor(*cursorTarget);
    AXError error = accessibility.setAttributeValue(element, ax::attribute::value, AXValue(value));
    if (error != AXError::success) {
        // The cursor has already been moved, so it is settled before any error leaves the method.
        if (cursorTarget) settleVisualCursor(*cursorTarget);
        if (error != AXError::cannotComplete) {
            throw ComputerUseError::message(platform().texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, "", error));
        }
        // A write that timed out may still land: it is checked, and not repeated.
        auto now = accessibility.copyAttributeValue(element, ax::attribute::value);
        // After a timeout only an exact match counts as success. An unreadable, unchanged or
        // adjusted value throws, because the write may still be on its way.
        if (!now || writeOutcome(value, before, *now) != WriteOutcome::asWritten) {
            throw ComputerUseError::message(
                "Setting the value timed out (" +
                platform().texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, "", error) +
                ") and it may still land, so it was not set again. Call get_app_state to see the element's value.");
        }
    } else {
        // Lets the app apply the value before it is read back; reading too early could take the
        // old value for a refusal.
        pause(0.1);
        if (cursorTarget) settleVisualCursor(*cursorTarget);
    }
    // What the element holds now: the value, or what the app made of it.
    std::string note;
    // Also runs after a timed-out write that proved to have landed. If the value cannot be read
    // here, the tool still succeeds, without a note.
    if (auto after = accessibility.copyAttributeValue(element, ax::attribute::value)) {
        WriteOutcome outcome = writeOutcome(value, before, *after);
        if (outcome == WriteOutcome::unchanged) {
            throw ComputerUseError::message("The app answered that it took the value, but the element did not change: it "
                                            "still reads its old value.");
        }
        note = writeOutcomeNote(outcome, "The element", value, *after);
    }
    // When the new state cannot be read, actionResult returns a text saying so instead of an
    // error, so a completed write is not reported as failed.
    ToolCallResult result = actionResult(app, "set_value");
    return note.empty() ? result : appendingNote(std::move(result), note);
}

}  // namespace tactory
