#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactory {

// How a click is delivered.
enum class ClickMethod { automatic, accessibility, appPost, skyClick, global };

// Every method in declared order.
const std::vector<ClickMethod>& allClickMethods();
std::string_view clickMethodRawValue(ClickMethod method);
// An absent value is `automatic`. Throws ComputerUseError::message for an unknown method.
ClickMethod parseClickMethod(const std::optional<std::string>& value);

}  // namespace tactory

namespace tactory {

// Before anything else happens: `accessibility` needs an element index; `global` needs the global
// pointer switch. Throws ComputerUseError::message.
void validateClickMethod(ClickMethod method, bool hasElementIndex, bool globalPointerFallbacksAllowed);
// For `skyClick` only: the left button (trimmed and lower-cased) and one or two clicks.
void validateSkyClickArguments(ClickMethod method, const std::string& mouseButton, int64_t clickCount);

inline constexpr const char* globalClickMethodRefusal =
    "click_method 'global' requires TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 because it may move the system pointer and "
    "change foreground focus";

}  // namespace tactory
