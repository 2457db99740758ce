#include "WriteReadback.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>

#include "TextUtilities.h"

namespace tactory {
namespace {

bool sameValue(const std::string& text, const AXValue& value) {
    if (auto string = value.get<std::string>()) return *string == text;
    if (value.isNumber() && !value.is<bool>()) {
        auto number = finiteNumberInText(text);
        auto read = value.numberValue();
        return number && read && *number == *read;
    }
    return false;
}

int32_t characterCount(const std::string& text) { return icu::UnicodeString::fromUTF8(text).countChar32(); }

}  // namespace

std::optional<std::string> valueText(const AXValue& value) {
    if (auto string = value.get<std::string>()) return *string;
    if (value.isNumber() && !value.is<bool>()) {
        double number = *value.numberValue();
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
        if (error == std::errc()) return std::string(buffer, end);
    }
    return std::nullopt;
}

WriteOutcome writeOutcome(const std::string& written, const std::optional<AXValue>& before, const AXValue& after) {
    if (sameValue(written, after)) return WriteOutcome::asWritten;
    if (before && *before == after) return WriteOutcome::unchanged;
    if (auto text = after.get<std::string>(); text && text->size() < written.size() && written.compare(0, text->size(), *text) == 0) {
        return WriteOutcome::cut;
    }
    return WriteOutcome::changed;
}

std::string writeOutcomeNote(WriteOutcome outcome, const std::string& what, const std::string& written, const AXValue& after) {
    std::optional<std::string> read = valueText(after);
    if (outcome == WriteOutcome::cut && read) {
        int32_t kept = characterCount(*read), wanted = characterCount(written);
        return what + " holds only " + std::to_string(kept) + " of the " + std::to_string(wanted) +
               " characters it was given: the last " + std::to_string(wanted - kept) +
               " were cut (the app limits its length).";
    }
    if (outcome != WriteOutcome::changed) return "";
    // A short value is quoted; a long one is only counted.
    if (read && characterCount(*read) <= 80) {
        return what + " took the value as \"" + oneLineText(*read) + "\", not as given (the app adjusted it).";
    }
    if (read) {
        return what + " does not hold the text as given: it now holds " + std::to_string(characterCount(*read)) +
               " characters, not " + std::to_string(characterCount(written)) + ". Call get_app_state to see it.";
    }
    return what + " does not read back the value as given. Call get_app_state to see it.";
}

ToolCallResult appendingNote(ToolCallResult result, const std::string& note) {
    auto image = std::find_if(result.content.begin(), result.content.end(),
                              [](const ToolResultContentItem& item) { return item.dictionary.value("type", "") == "image"; });
    result.content.insert(image, ToolResultContentItem::text(note));
    return result;
}

}  // namespace tactory
