#include "TactorySettings.h"

#include "TextUtilities.h"

namespace tactory {
namespace {

bool isSwitchWord(const std::string& word) { return word == "1" || word == "true" || word == "yes" || word == "on"; }

bool visualCursorEnabled(std::optional<std::string_view> value) {
    if (!value) return true;
    std::string word = asciiLowercased(trimmedWhitespaceAndNewlines(*value));
    return !(word == "0" || word == "false" || word == "no" || word == "off");
}

}  // namespace

bool environmentSwitchIsOn(const std::optional<std::string_view>& value) {
    return value && isSwitchWord(asciiLowercased(trimmedWhitespaceAndNewlines(*value)));
}

bool tactoryAppAgentProxyDisabled(std::optional<std::string_view> value) {
    return value && isSwitchWord(asciiLowercased(*value));
}

TactorySettings::TactorySettings(const TactoryConfiguration& configuration) : variables(configuration) {
    visualCursor.enabled = visualCursorEnabled(variables.value(visualCursorVariable));
    if (auto path = variables.value(visualCursorObservationFileVariable)) {
        std::string trimmed = trimmedWhitespaceAndNewlines(*path);
        if (!trimmed.empty()) visualCursor.observationFile = std::move(trimmed);
    }
    globalPointerFallbacksAllowed = environmentSwitchIsOn(variables.value(globalPointerFallbacksVariable));
    inputFallbackDebugLines = environmentSwitchIsOn(variables.value(inputFallbackDebugVariable));
    appAgentProxyDisabled = tactoryAppAgentProxyDisabled(variables.value(appAgentProxyDisabledVariable));
    if (auto name = variables.value(appAgentSocketNamespaceVariable)) appAgentSocketNamespace = std::string(*name);
}

TactorySettings TactorySettings::fromProcessEnvironment() {
    return TactorySettings(TactoryConfiguration::fromProcessEnvironment());
}

}  // namespace tactory
