// The type_text tool: text entered into the app's focused text element. Writing the element's value
// comes first (the text is there at once, no keyboard focus is needed): the typed text goes in at
// the caret of the value actually read, so nothing the field holds is lost. Only when the value
// cannot be written do keyboard events type it, and only into elements that look like text entry.

#include <unicode/unistr.h>

#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputSimulation.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

const char* focusRefusal =
    "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable "
    "text element.";

// Removes every zero width space, then trims.
std::string normalizedText(const std::string& text) {
    std::string without = text;
    const std::string zeroWidthSpace = "\xE2\x80\x8B";
    for (size_t at = without.find(zeroWidthSpace); at != std::string::npos; at = without.find(zeroWidthSpace)) {
        without.erase(at, zeroWidthSpace.size());
    }
    return trimmedWhitespaceAndNewlines(without);
}

std::optional<std::string> stringAttribute(Accessibility& accessibility, const AXElement& element, std::string_view attribute) {
    auto value = accessibility.copyAttributeValue(element, attribute);
    if (!value || !value->is<std::string>()) return std::nullopt;
    return *value->get<std::string>();
}

bool valueIsSettable(Accessibility& accessibility, const AXElement& element) {
    auto settable = accessibility.isAttributeSettable(element, ax::attribute::value);
    return setValueAttributeIsSettable(settable.error(), settable.ok() && *settable, ax::attribute::value);
}

// A value that only shows the field's placeholder. A value merely equal to the placeholder text is
// the user's text: it counts as the placeholder only when the field also says it holds nothing.
bool showsOnlyPlaceholder(Accessibility& accessibility, const AXElement& element, const std::string& value) {
    std::string shown = normalizedText(value);
    if (shown.empty()) return false;
    bool matches = shown == composerPlaceholderText;
    for (std::string_view attribute : {ax::attribute::placeholderValue, ax::attribute::placeholder}) {
        if (auto placeholder = stringAttribute(accessibility, element, attribute); placeholder && normalizedText(*placeholder) == shown) {
            matches = true;
        }
    }
    if (!matches) return false;
    auto characters = accessibility.copyAttributeValue(element, ax::attribute::numberOfCharacters);
    return characters && characters->numberValue() == 0.0;
}

int32_t codePointCount(const std::string& text) { return icu::UnicodeString::fromUTF8(text).countChar32(); }

// The byte offset of the `count`-th code point.
size_t byteOffset(const std::string& text, int64_t count) {
    size_t offset = 0;
    for (int64_t i = 0; i < count && offset < text.size(); ++i) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
    return offset;
}

bool selectionInside(const std::string& value, const std::optional<TextRange>& selection) {
    if (!selection) return false;
    int64_t length = codePointCount(value);
    return selection->location >= 0 && selection->length >= 0 && selection->location <= length &&
           selection->length <= length - selection->location;
}

}  // namespace

std::string valueWithTypedText(const std::string& value, const std::string& text, const std::optional<TextRange>& selection) {
    if (!selectionInside(value, selection)) return value + text;
    size_t start = byteOffset(value, selection->location);
    size_t end = byteOffset(value, selection->location + selection->length);
    return value.substr(0, start) + text + value.substr(end);
}

TextRange caretAfterTyping(const std::string& value, const std::string& text, const std::optional<TextRange>& selection) {
    int64_t start = selectionInside(value, selection) ? selection->location : codePointCount(value);
    return {start + codePointCount(text), 0};
}

bool canUseKeyboardTextFallback(const std::optional<std::string>& role, const std::optional<std::string>& roleDescription,
                                bool isValueSettable) {
    if (isValueSettable) return true;
    if (!role) return false;
    if (*role == ax::role::textField || *role == ax::role::textArea || *role == ax::role::textView) return true;
    if (!roleDescription) return false;
    std::string lowered = lowercasedUnicode(*roleDescription);
    for (const char* fragment : {"text field", "text area", "text entry"}) {
        if (lowered.find(fragment) != std::string::npos) return true;
    }
    return false;
}

std::optional<std::string> humanizedRoleDescription(const std::string& role) {
    if (role == ax::role::textField) return "text field";
    if (role == ax::role::textArea || role == ax::role::textView) return "text entry area";
    return std::nullopt;
}

namespace {

// Writes the value with the text typed in. False when the value cannot be written (typing falls back
// to the keyboard); a write that timed out is checked, never typed again.
bool typeTextBySettingFocusedValueIfAvailable(Accessibility& accessibility, const std::string& text, const AppSnapshot& snapshot) {
    if (!snapshot.focusedElement) return false;
    const AXElement& element = *snapshot.focusedElement;
    if (!valueIsSettable(accessibility, element)) return false;
    // A value that cannot be read (a password field) is not overwritten: the keyboard types there.
    auto current = stringAttribute(accessibility, element, ax::attribute::value);
    if (!current) return false;
    std::string base = showsOnlyPlaceholder(accessibility, element, *current) ? std::string() : *current;
    std::optional<TextRange> selection;
    if (!base.empty()) {
        if (auto range = accessibility.copyAttributeValue(element, ax::attribute::selectedTextRange); range && range->is<TextRange>()) {
            selection = *range->get<TextRange>();
        }
    }
    std::string updated = valueWithTypedText(base, text, selection);
    AXError error = accessibility.setAttributeValue(element, ax::attribute::value, AXValue(updated));
    if (error == AXError::success) {
        // The caret follows the typed text, as it would after typing (best effort).
        accessibility.setAttributeValue(element, ax::attribute::selectedTextRange, AXValue(caretAfterTyping(base, text, selection)));
        return true;
    }
    if (error == AXError::cannotComplete) {
        if (stringAttribute(accessibility, element, ax::attribute::value) == updated) return true;
        throw ComputerUseError::message(
            "Writing the text timed out (AXUIElementSetAttributeValue failed with -25204) and may still arrive, so it was "
            "not typed again. Call get_app_state to see what the field holds.");
    }
    switch (error) {
        case AXError::noValue:
        case AXError::actionUnsupported:
        case AXError::attributeUnsupported:
        case AXError::invalidUIElement:
        case AXError::illegalArgument:
        case AXError::failure: return false;
        default:
            throw ComputerUseError::message("AXUIElementSetAttributeValue failed with " +
                                            std::to_string(static_cast<int32_t>(error)));
    }
}

bool canTypeTextUsingKeyboardFallback(Accessibility& accessibility, const AppSnapshot& snapshot) {
    if (!snapshot.focusedElement) return false;
    const AXElement& element = *snapshot.focusedElement;
    std::optional<std::string> role = stringAttribute(accessibility, element, ax::attribute::role);
    std::optional<std::string> roleDescription;
    if (role) {
        roleDescription = stringAttribute(accessibility, element, ax::attribute::roleDescription);
        if (!roleDescription) roleDescription = humanizedRoleDescription(*role);
    }
    return canUseKeyboardTextFallback(role, roleDescription, valueIsSettable(accessibility, element));
}

}  // namespace

ToolCallResult ComputerUseService::typeText(const TypeTextArguments& arguments) {
    const auto& [app, text] = arguments;
    auto snapshot = snapshotForAction(app);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->typeText(arguments);
    Accessibility& accessibility = platform().accessibility();
    if (typeTextBySettingFocusedValueIfAvailable(accessibility, text, *snapshot)) {
        pause(0.1);
        return actionResult(app, "type_text");
    }
    if (!canTypeTextUsingKeyboardFallback(accessibility, *snapshot)) throw ComputerUseError::stateUnavailable(focusRefusal);
    InputSimulation::typeText(platform(), text, snapshot->app.pid);
    return actionResult(app, "type_text");
}

}  // namespace tactory
