#pragma once

// The two switches of the action tools, read from the configuration of the work at hand at every
// use, and the diagnostic lines that the second one enables on standard error.

#include <optional>
#include <string>
#include <string_view>

#include "AccessibilitySnapshot.h"
#include "TactoryConfiguration.h"

namespace tactory {

inline constexpr const char* globalPointerFallbacksVariable = "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS";
inline constexpr const char* inputFallbackDebugVariable = "TACTORY_DEBUG_INPUT_FALLBACKS";

// On for "1", "true", "yes" and "on" in any letter case, white space around ignored; an absent
// value is off.
bool environmentSwitchIsOn(const std::optional<std::string_view>& value);

// Paths that move the real pointer or change the frontmost app are allowed.
bool globalPointerFallbacksEnabled(const TactoryConfiguration& configuration);
// The click pipeline writes "[tactory] " lines to standard error.
bool inputFallbackDebugEnabled(const TactoryConfiguration& configuration);

// "[tactory] click decision <text>", only when debugging is on.
void debugClickDecision(const TactoryConfiguration& configuration, const std::string& text);
// "[tactory] global pointer fallback tool=<tool> app=<identifier or name> target=<target>", only
// when debugging is on.
void debugInputFallback(const TactoryConfiguration& configuration, const std::string& tool,
                        const std::string& targetDescription, const AppSnapshot& snapshot);

}  // namespace tactory
