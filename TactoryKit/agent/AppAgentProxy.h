#pragma once

// The command line's side of forwarding: whether a command goes to the app agent, and running it
// there: a whole command line, or every line of an MCP session over one connection.

#include <functional>
#include <string>
#include <vector>

#include "Platform.h"
#include "TactoryCLI.h"
#include "TactorySettings.h"

namespace tactory::MacOSAppAgentProxy {

// The forwarding decision for this process: the proxy is not disabled by its settings
// (TACTORY_DISABLE_APP_AGENT_PROXY), the bundle can be found on `platform`, and the command is one
// that forwards.
bool shouldProxy(const TactoryCLICommand& command, Platform& platform, const TactorySettings& settings);

// Forwards the command to the current agent, launching one when needed, with the TACTORY_* values
// of `settings` for the agent to run it under; returns the exit status the agent reports. Failures of the connection throw ComputerUseError.
// When the agent asks for the permission onboarding (doctor or the start without a command with a
// permission missing), `launchOnboarding` shows it in this process, on the user's desktop.
int runProxy(const TactoryCLICommand& command, const std::vector<std::string>& arguments, Platform& platform,
             const TactorySettings& settings, const std::function<void()>& launchOnboarding);

// The socket path for these settings: their namespace's socket in the user's private socket
// directory. Throws ComputerUseError::message when that directory is not private.
std::string defaultSocketPath(const TactorySettings& settings);

// The argument list as the agent receives it. The agent runs in another directory with other
// standard streams, so a call's --args-file or --calls-file is read here (with the errors a call
// gives in this process) and forwarded inline as --args or --calls.
std::vector<std::string> forwardedArguments(const TactoryCLICommand& command, const std::vector<std::string>& arguments);

}  // namespace tactory::MacOSAppAgentProxy
