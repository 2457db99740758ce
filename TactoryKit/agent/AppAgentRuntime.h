#pragma once

// The app agent process: listens on its socket, serves every connection on a thread of its own,
// resets the software cursor when a host's turn ends, and ends when told to, on SIGTERM, or when
// its socket file is removed or replaced (its directory deleted, or a newer agent took its place),
// so no agent outlives its socket.

#include <string>

#include "AppAgentConnection.h"
#include "Platform.h"
#include "TactorySettings.h"

namespace tactory {

struct AppAgentRuntimeOptions {
    // Served on the calling (main) thread while the agent runs: the cursor overlay, the onboarding
    // window and notifications need it. Absent: the main thread only waits.
    MainLoop* mainLoop = nullptr;
    // The main loop of this program's own windows, when it is not `mainLoop`: served on the same
    // thread between the slices of `mainLoop`.
    MainLoop* windowsLoop = nullptr;
    // Where the turn-ended notification is observed. Absent: not observed.
    Notifications* notifications = nullptr;
    // The desktop whose cursor a turn-ended notification resets, and the agent's own cursor
    // settings (its process's): the observation file that reset writes when no request has shown
    // the cursor yet.
    Platform* platform = nullptr;
    VisualCursorSettings cursor;
};

// Runs the agent on `socketPath` until it ends; returns the exit status. `makeHost` is given this
// process's identity, its start time taken now. A listener that cannot start writes its error to
// standard error and gives status 1.
int runTactoryAppAgent(const std::string& socketPath,
                       const std::function<AppAgentHost(const AppAgentIdentity&)>& makeHost,
                       const AppAgentRuntimeOptions& options);

}  // namespace tactory
