/*
 * Turns the click_method text of a request into a ClickMethod and checks that the other arguments
 * suit it. The parser compares against the same raw values that its error message lists, so each
 * spelling is held in one switch. A new method must be added both to the list and to that switch,
 * or parsing will not find it.
 */
#include "ClickMethod.h"

#include "ComputerUseError.h"
#include "TextUtilities.h"

namespace tactory {

const std::vector<ClickMethod>& allClickMethods() {
    // Built once at the first call, so the returned reference stays valid for the rest of the
    // process.
    static const std::vector<ClickMethod> methods = {ClickMethod::automatic, ClickMethod::accessibility,
                                                     ClickMethod::appPost, ClickMethod::skyClick, ClickMethod::global};
    return methods;
}

std::string_view clickMethodRawValue(ClickMethod method) {
    switch (method) {
        case ClickMethod::automatic: return "auto";
        case ClickMethod::accessibility: return "accessibility";
        case ClickMethod::appPost: return "app_post";
        case ClickMethod::skyClick: return "sky_click";
        case ClickMethod::global: return "global";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "auto";
}

ClickMethod parseClickMethod(const std::optional<std::string>& value) {
    if (!value) return ClickMethod::automatic;
    // Case and outer blanks do not matter: " App_Post " becomes "app_post" and matches.
    std::string wanted = lowercasedUnicode(trimmedWhitespaceAndNewlines(*value));
    std::string expected;
    for (ClickMethod method : allClickMethods()) {
        if (wanted == clickMethodRawValue(method)) return method;
        // The list grows during the search and is complete only when no method matched, which is
        // the one case that uses it.
        if (!expected.empty()) expected += ", ";
        expected += clickMethodRawValue(method);
    }
    throw ComputerUseError::message("Invalid click_method '" + *value + "'. Expected one of: " + expected);
}

}  // namespace tactory

namespace tactory {

void validateClickMethod(ClickMethod method, bool hasElementIndex, bool globalPointerFallbacksAllowed) {
    if (method == ClickMethod::accessibility && !hasElementIndex) {
        throw ComputerUseError::message("click_method 'accessibility' requires element_index");
    }
    if (method == ClickMethod::global && !globalPointerFallbacksAllowed) throw ComputerUseError::message(globalClickMethodRefusal);
}

void validateSkyClickArguments(ClickMethod method, const std::string& mouseButton, int64_t clickCount) {
    if (method != ClickMethod::skyClick) return;
    if (lowercasedUnicode(trimmedWhitespaceAndNewlines(mouseButton)) != "left") {
        throw ComputerUseError::message("click_method 'sky_click' only supports mouse_button 'left'");
    }
    if (clickCount != 1 && clickCount != 2) throw ComputerUseError::message("click_method 'sky_click' supports click_count 1 or 2");
}

}  // namespace tactory
