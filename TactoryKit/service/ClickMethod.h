#pragma once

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
