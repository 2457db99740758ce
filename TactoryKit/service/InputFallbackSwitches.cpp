/*
 * Turns configuration values into on or off and writes diagnostic lines to standard error when
 * debugging is on. Nothing is cached, so each call answers for the configuration it is handed.
 */
#include "InputFallbackSwitches.h"

#include <cstdio>

#include "TextUtilities.h"

namespace tactory {
namespace {

void writeDiagnosticLine(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool environmentSwitchIsOn(const std::optional<std::string_view>& value) {
    if (!value) return false;
    // Trimming and lowering come before the comparison, so " Yes\n" becomes "yes" and counts as
    // on, while "0" or "enabled" is off.
    auto word = asciiLowercased(trimmedWhitespaceAndNewlines(*value));
    return word == "1" || word == "true" || word == "yes" || word == "on";
}

bool globalPointerFallbacksEnabled(const TactoryConfiguration& configuration) {
    return environmentSwitchIsOn(configuration.value(globalPointerFallbacksVariable));
}

bool inputFallbackDebugEnabled(const TactoryConfiguration& configuration) {
    return environmentSwitchIsOn(configuration.value(inputFallbackDebugVariable));
}

void debugClickDecision(const TactoryConfiguration& configuration, const std::string& text) {
    if (inputFallbackDebugEnabled(configuration)) writeDiagnosticLine("[tactory] click decision " + text + "\n");
}

void debugInputFallback(const TactoryConfiguration& configuration, const std::string& tool,
                        const std::string& targetDescription, const AppSnapshot& snapshot) {
    // Leaves before the line is put together, so nothing is built or written while debugging is
    // off.
    if (!inputFallbackDebugEnabled(configuration)) return;
    writeDiagnosticLine("[tactory] global pointer fallback tool=" + tool +
                        " app=" + snapshot.app.bundleIdentifier.value_or(snapshot.app.name) +
                        " target=" + targetDescription + "\n");
}

}  // namespace tactory
