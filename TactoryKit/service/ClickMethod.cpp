#include "ClickMethod.h"

#include "ComputerUseError.h"
#include "TextUtilities.h"

namespace tactory {

const std::vector<ClickMethod>& allClickMethods() {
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
    return "auto";
}

ClickMethod parseClickMethod(const std::optional<std::string>& value) {
    if (!value) return ClickMethod::automatic;
    std::string wanted = lowercasedUnicode(trimmedWhitespaceAndNewlines(*value));
    std::string expected;
    for (ClickMethod method : allClickMethods()) {
        if (wanted == clickMethodRawValue(method)) return method;
        if (!expected.empty()) expected += ", ";
        expected += clickMethodRawValue(method);
    }
    throw ComputerUseError::message("Invalid click_method '" + *value + "'. Expected one of: " + expected);
}

}  // namespace tactory
