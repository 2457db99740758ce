#pragma once

// The help pages of the tactory command line, and the delay text used in the call help.

#include <optional>
#include <string>

namespace tactory {

// The help page for a topic (absent: the general help). An unknown topic gives a line naming it,
// an empty line and the general help. Pages end without a line feed; printing adds one.
std::string tactoryHelpText(const std::optional<std::string>& command = std::nullopt);

// Seconds as the call help writes them: a whole number without a decimal point, anything else in
// the shortest decimal form that reads back to the same double, then "s" (1.0 gives "1s").
std::string formatTactoryDelay(double seconds);

}  // namespace tactory
