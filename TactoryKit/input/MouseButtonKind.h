#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tactory {

enum class MouseButtonKind { left, right, middle };

// "left", "right" or "middle", trimmed of white space and lower-cased; anything else is absent.
std::optional<MouseButtonKind> mouseButtonKind(std::string_view text);
// The same, refusing anything else with ComputerUseError::invalidArguments
// "Unsupported mouse_button '<text>'. Expected one of: left, right, middle".
MouseButtonKind parseMouseButton(const std::string& text);
std::string_view mouseButtonRawValue(MouseButtonKind button);

}  // namespace tactory
