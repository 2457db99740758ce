/*
 * Converts between the words "left", "right" and "middle" and the button enum, with one lenient
 * reader that returns nothing for other words and one that throws.
 */
#include "MouseButtonKind.h"

#include "ComputerUseError.h"
#include "TextUtilities.h"

namespace tactory {

std::optional<MouseButtonKind> mouseButtonKind(std::string_view text) {
    std::string word = lowercasedUnicode(trimmedWhitespaceAndNewlines(text));
    if (word == "left") return MouseButtonKind::left;
    if (word == "right") return MouseButtonKind::right;
    if (word == "middle") return MouseButtonKind::middle;
    return std::nullopt;
}

MouseButtonKind parseMouseButton(const std::string& text) {
    // The error quotes the text as given, before trimming and lower-casing.
    if (auto button = mouseButtonKind(text)) return *button;
    throw ComputerUseError::invalidArguments("Unsupported mouse_button '" + text + "'. Expected one of: left, right, middle");
}

std::string_view mouseButtonRawValue(MouseButtonKind button) {
    switch (button) {
        case MouseButtonKind::left: return "left";
        case MouseButtonKind::right: return "right";
        case MouseButtonKind::middle: return "middle";
    }
    // Reached only by a value outside the enumerators; each of the three returns above.
    return "left";
}

}  // namespace tactory
