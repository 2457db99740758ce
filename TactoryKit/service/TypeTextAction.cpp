// The type_text tool: text entered into the app's focused text element. Writing the element's value
// comes first (the text is there at once, no keyboard focus is needed): the typed text is appended
// to what the field holds, or inserted at the caret the agent itself placed there (TypingCaret.h),
// so nothing the field holds is lost or replaced. The value is read back after the write: a field
// that did not change is typed into with keys (or the tool fails), and one that cut or changed the
// text says so in the result. Only when the value cannot be written do keyboard events type it, and
// only into elements that look like text entry.

#include <unicode/unistr.h>

#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputSimulation.h"
#include "Pause.h"
#include "TextUtilities.h"
#include "TypingCaret.h"
#include "WriteReadback.h"

namespace tactory {
namespace {

const char* focusRefusal =
    "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable "
    "text element.";

// How deep below the focused element static texts count as the text it shows.
constexpr int descendantTextDepth = 3;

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

bool valueIsSettable(Accessibility& accessibility, const AXElement& element, const PlatformTexts& texts) {
    auto settable = accessibility.isAttributeSettable(element, ax::attribute::value);
    return setValueAttributeIsSettable(settable.error(), settable.ok() && *settable, ax::attribute::value, texts);
}

// A value that only shows the field's placeholder. A field that counts its characters decides by
// that count; one that publishes no count shows its placeholder when the value is the chat
// composer's fixed one. A value merely equal to a declared placeholder is then the user's text.
bool showsOnlyPlaceholder(Accessibility& accessibility, const AXElement& element, const std::string& value) {
    std::string shown = normalizedText(value);
    if (shown.empty()) return false;
    bool composer = shown == composerPlaceholderText;
    bool declared = false;
    for (std::string_view attribute : {ax::attribute::placeholderValue, ax::attribute::placeholder}) {
        if (auto placeholder = stringAttribute(accessibility, element, attribute); placeholder && normalizedText(*placeholder) == shown) {
            declared = true;
        }
    }
    if (!composer && !declared) return false;
    auto characters = accessibility.copyAttributeValue(element, ax::attribute::numberOfCharacters);
    if (characters && characters->numberValue()) return *characters->numberValue() == 0.0;
    return composer;
}

// The static texts below the element, depth first, each one normalised; the placeholder is none.
void collectDescendantTexts(Accessibility& accessibility, const AXElement& element, int depth, std::vector<std::string>& texts) {
    if (depth > descendantTextDepth) return;
    auto children = accessibility.copyAttributeValue(element, ax::attribute::children);
    if (!children) return;
    auto list = children->elementList();
    if (!list) return;
    for (const AXElement& child : *list) {
        if (stringAttribute(accessibility, child, ax::attribute::role) == std::string(ax::role::staticText)) {
            auto text = stringAttribute(accessibility, child, ax::attribute::value);
            if (!text) text = stringAttribute(accessibility, child, ax::attribute::title);
            if (text) {
                std::string normalized = normalizedText(*text);
                if (!normalized.empty() && normalized != composerPlaceholderText) texts.push_back(std::move(normalized));
            }
        }
        collectDescendantTexts(accessibility, child, depth + 1, texts);
    }
}

int64_t codePointCount(const std::string& text) { return icu::UnicodeString::fromUTF8(text).countChar32(); }

// The byte offset of the `count`-th code point.
size_t byteOffset(const std::string& text, int64_t count) {
    size_t offset = 0;
    for (int64_t i = 0; i < count && offset < text.size(); ++i) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
    return offset;
}

bool caretInside(const std::string& value, std::optional<int64_t> caret) {
    return caret && *caret >= 0 && *caret <= codePointCount(value);
}

}  // namespace

std::string valueWithTypedText(const std::string& value, const std::string& text, std::optional<int64_t> caret) {
    if (!caretInside(value, caret)) return value + text;
    size_t at = byteOffset(value, *caret);
    return value.substr(0, at) + text + value.substr(at);
}

int64_t caretAfterTyping(const std::string& value, const std::string& text, std::optional<int64_t> caret) {
    return (caretInside(value, caret) ? *caret : codePointCount(value)) + codePointCount(text);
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

// What writing the value gave.
struct ValueTyping {
    bool written = false;    // false: the value cannot be written, typing falls back to keys
    std::string note;        // the field cut or changed the text
    bool unchanged = false;  // the app answered success and the field still holds its old text
};

bool canTypeTextUsingKeyboardFallback(Accessibility& accessibility, const PlatformTexts& texts, const AppSnapshot& snapshot) {
    if (!snapshot.focusedElement) return false;
    const AXElement& element = *snapshot.focusedElement;
    std::optional<std::string> role = stringAttribute(accessibility, element, ax::attribute::role);
    std::optional<std::string> roleDescription;
    if (role) {
        roleDescription = stringAttribute(accessibility, element, ax::attribute::roleDescription);
        if (!roleDescription) roleDescription = humanizedRoleDescription(*role);
    }
    return canUseKeyboardTextFallback(role, roleDescription, valueIsSettable(accessibility, element, texts));
}

// Writes the value with the text typed in, then reads it back. Not written when the value cannot be
// written (typing falls back to the keyboard); a write that timed out is checked, never typed again.
ValueTyping typeTextBySettingFocusedValue(Platform& platform, TypingCaret& caretMemory, const std::string& text,
                                          const AppSnapshot& snapshot) {
    Accessibility& accessibility = platform.accessibility();
    ValueTyping typing;
    if (!snapshot.focusedElement) return typing;
    const AXElement& element = *snapshot.focusedElement;
    if (!valueIsSettable(accessibility, element, platform.texts())) return typing;
    // A value that cannot be read (a password field) is not overwritten: the keyboard types there.
    auto read = accessibility.copyAttributeValue(element, ax::attribute::value);
    if (!read) return typing;
    // A value that is not a text (a slider's number) is replaced, as the element shows no text to keep.
    const std::string* current = read->get<std::string>();
    if (!current && !read->isNumber()) return typing;
    std::optional<AXValue> before = *read;
    std::string base = current ? *current : std::string();
    bool fromValue = !base.empty() && !showsOnlyPlaceholder(accessibility, element, base);
    if (!fromValue) {
        // An empty field whose text sits in static texts below it: that text is what it holds.
        std::vector<std::string> texts;
        collectDescendantTexts(accessibility, element, 0, texts);
        base.clear();
        for (const auto& piece : texts) base += piece;
    }
    std::optional<int64_t> caret;
    if (fromValue) caret = caretMemory.caretIn(snapshot.app.pid, element.identity(), base);
    std::string updated = valueWithTypedText(base, text, caret);
    AXError error = accessibility.setAttributeValue(element, ax::attribute::value, AXValue(updated));
    if (error == AXError::cannotComplete) {
        if (stringAttribute(accessibility, element, ax::attribute::value) == updated) {
            typing.written = true;
            tactory::pause(platform, 0.1);
            return typing;
        }
        throw ComputerUseError::message(
            "Writing the text timed out (" +
            platform.texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, "", error) +
            ") and may still arrive, so it was not typed again. Call get_app_state to see what the field holds.");
    }
    switch (error) {
        case AXError::success: break;
        case AXError::noValue:
        case AXError::actionUnsupported:
        case AXError::attributeUnsupported:
        case AXError::invalidUIElement:
        case AXError::illegalArgument:
        case AXError::failure: return typing;
        default:
            throw ComputerUseError::message(
                platform.texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, "", error));
    }
    typing.written = true;
    // In a text the caret follows the typed text, as after typing with keys, so that keys pressed
    // next (BackSpace, arrows, Return) act where the text went (best effort).
    int64_t caretAfter = caretAfterTyping(base, text, caret);
    if (current) accessibility.setAttributeValue(element, ax::attribute::selectedTextRange, AXValue(TextRange{caretAfter, 0}));
    tactory::pause(platform, 0.1);
    auto after = accessibility.copyAttributeValue(element, ax::attribute::value);
    if (!after) {
        caretMemory.forget();
        return typing;
    }
    WriteOutcome outcome = writeOutcome(updated, before, *after);
    if (outcome == WriteOutcome::unchanged) {
        typing.unchanged = true;
        caretMemory.forget();
        return typing;
    }
    typing.note = writeOutcomeNote(outcome, "The field", updated, *after);
    // Typing that went in at the agent's caret goes on from there.
    if (caret && outcome == WriteOutcome::asWritten) caretMemory.place(snapshot.app.pid, element.identity(), caretAfter, updated);
    else caretMemory.forget();
    return typing;
}

}  // namespace

ToolCallResult ComputerUseService::typeText(const TypeTextArguments& arguments) {
    const auto& [app, text] = arguments;
    auto snapshot = snapshotForAction(app);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->typeText(arguments);
    // An app that publishes no accessibility tree (Tk) has no element to write: its snapshot promises
    // that typing goes to its window, so the text is typed there with keys, which report whether
    // they reached it.
    if (snapshot->elements.empty() && !snapshot->focusedElement) {
        InputSimulation::typeText(platform(), text, snapshot->app.pid);
        return actionResult(app, "type_text");
    }
    Accessibility& accessibility = platform().accessibility();
    ValueTyping typing = typeTextBySettingFocusedValue(platform(), typingCaret(), text, *snapshot);
    if (typing.written && !typing.unchanged) {
        ToolCallResult result = actionResult(app, "type_text");
        return typing.note.empty() ? result : appendingNote(std::move(result), typing.note);
    }
    // A field that took the text and did not change is settable, so it is typed into with keys, and
    // the keyboard route reports whether those reached it.
    if (!canTypeTextUsingKeyboardFallback(accessibility, platform().texts(), *snapshot)) {
        throw ComputerUseError::stateUnavailable(focusRefusal);
    }
    InputSimulation::typeText(platform(), text, snapshot->app.pid);
    return actionResult(app, "type_text");
}

}  // namespace tactory
