#pragma once

// The settings one piece of work runs under, read once from its TACTORY_* values where the work
// arrives: the process entry (this process's environment), and for the app agent each forwarded
// request (the values the client sent). Everything below takes this value; nothing below reads
// the environment.

#include <optional>
#include <string>
#include <string_view>

#include "TactoryConfiguration.h"

namespace tactory {

inline constexpr const char* visualCursorVariable = "TACTORY_VISUAL_CURSOR";
inline constexpr const char* visualCursorObservationFileVariable = "TACTORY_VISUAL_CURSOR_OBSERVATION_FILE";
inline constexpr const char* globalPointerFallbacksVariable = "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS";
inline constexpr const char* inputFallbackDebugVariable = "TACTORY_DEBUG_INPUT_FALLBACKS";
inline constexpr const char* appAgentProxyDisabledVariable = "TACTORY_DISABLE_APP_AGENT_PROXY";
inline constexpr const char* appAgentSocketNamespaceVariable = "TACTORY_AGENT_SOCKET_NAMESPACE";

// The software cursor's part.
struct VisualCursorSettings {
    // TACTORY_VISUAL_CURSOR: on unless, trimmed and lower-cased, it is "0", "false", "no" or "off".
    bool enabled = true;
    // TACTORY_VISUAL_CURSOR_OBSERVATION_FILE, trimmed, when not empty.
    std::optional<std::string> observationFile;

    friend bool operator==(const VisualCursorSettings&, const VisualCursorSettings&) = default;
};

struct TactorySettings {
    VisualCursorSettings visualCursor;
    // TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS: paths that move the real pointer or change the
    // frontmost app are allowed.
    bool globalPointerFallbacksAllowed = false;
    // TACTORY_DEBUG_INPUT_FALLBACKS: the click pipeline writes "[tactory] " lines to standard error.
    bool inputFallbackDebugLines = false;
    // TACTORY_DISABLE_APP_AGENT_PROXY: every command runs in this process.
    bool appAgentProxyDisabled = false;
    // TACTORY_AGENT_SOCKET_NAMESPACE, as given.
    std::optional<std::string> appAgentSocketNamespace;
    // The TACTORY_* variables these were read from: what a forwarded command sends the agent.
    TactoryConfiguration variables;

    // The defaults: the cursor on, every switch off.
    TactorySettings() = default;
    explicit TactorySettings(const TactoryConfiguration& values);
    // This process's environment: for the process entry alone.
    static TactorySettings fromProcessEnvironment();

    friend bool operator==(const TactorySettings&, const TactorySettings&) = default;
};

// The switch words of the action tools: on for "1", "true", "yes" and "on" in any letter case,
// white space around ignored; an absent value is off.
bool environmentSwitchIsOn(const std::optional<std::string_view>& value);
// Whether a value of TACTORY_DISABLE_APP_AGENT_PROXY disables the proxy: "1", "true", "yes" or
// "on" in any letter case (not trimmed). An unset variable does not.
bool tactoryAppAgentProxyDisabled(std::optional<std::string_view> value);

}  // namespace tactory
