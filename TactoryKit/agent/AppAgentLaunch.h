#pragma once

// Finding the current app agent, or starting one. Launches are serialised by a lock file beside the
// socket, so clients that start at once leave exactly one agent; a socket file is removed only when
// no current agent answers on it and it is still the file that was checked.

#include <functional>
#include <memory>
#include <string>

#include "AppAgentClient.h"

namespace tactory {

// Starts an agent for the socket path; returns at once, without waiting for it to listen.
using AppAgentLauncher = std::function<void(const std::string& socketPath)>;

// A client of the current agent of `bundlePath` on `socketPath`. A stale or foreign agent is told to
// terminate and replaced. Throws ComputerUseError::message "Timed out waiting for Tactory.app agent
// to start." when a launched agent does not listen within 10 seconds.
std::unique_ptr<AppAgentSocketClient> connectOrLaunchAgent(const std::string& socketPath, const std::string& bundlePath,
                                                           const AppAgentLauncher& launch);

// Starts `executable` with the hidden word and the socket path as a detached process: its own
// session, standard input from /dev/null, output appended to `logPath`, the working directory "/".
// The intermediate process is reaped here, so no zombie is left whatever the caller does. Throws
// ComputerUseError::message when the process cannot be started.
void launchDetachedAppAgent(const std::string& executable, const std::string& socketPath, const std::string& logPath);

}  // namespace tactory
