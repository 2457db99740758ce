#include "InputFallbackSwitches.h"

#include <cstdio>
#include <cstdlib>

#include "TextUtilities.h"

namespace tactory {
namespace {

std::optional<std::string_view> environmentValue(const char* name) {
    if (const char* value = std::getenv(name)) return std::string_view(value);
    return std::nullopt;
}

void writeDiagnosticLine(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool environmentSwitchIsOn(const std::optional<std::string_view>& value) {
    if (!value) return false;
    auto word = asciiLowercased(trimmedWhitespaceAndNewlines(*value));
    return word == "1" || word == "true" || word == "yes" || word == "on";
}

bool globalPointerFallbacksEnabled() { return environmentSwitchIsOn(environmentValue(globalPointerFallbacksVariable)); }

bool inputFallbackDebugEnabled() { return environmentSwitchIsOn(environmentValue(inputFallbackDebugVariable)); }

void debugClickDecision(const std::string& text) {
    if (inputFallbackDebugEnabled()) writeDiagnosticLine("[tactory] click decision " + text + "\n");
}

void debugInputFallback(const std::string& tool, const std::string& targetDescription, const AppSnapshot& snapshot) {
    if (!inputFallbackDebugEnabled()) return;
    writeDiagnosticLine("[tactory] global pointer fallback tool=" + tool +
                        " app=" + snapshot.app.bundleIdentifier.value_or(snapshot.app.name) +
                        " target=" + targetDescription + "\n");
}

}  // namespace tactory
