#pragma once

// The app runtime of an MCP session with the software cursor: the main thread runs the main loop
// (the cursor's frames and timers, the turn-ended notification), the server reads standard input and
// runs every tool call on a thread of its own, handing cursor work to the main thread. At end of
// input the server thread asks the main loop to quit, which ends the session.

#include "MCPServer.h"
#include "Platform.h"
#include "TactorySettings.h"

namespace tactory::MCPAppRuntime {

// Serves `server` as above; call on the main thread. A turn-ended notification resets the cursor
// under `cursor`, the session's settings. Returns how the server ended; a failure of the server is
// passed on once the loop has stopped.
StdioMCPServer::RunEnd run(Platform& platform, StdioMCPServer& server, const VisualCursorSettings& cursor);

}  // namespace tactory::MCPAppRuntime
