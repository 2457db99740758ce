#pragma once

// The `mcp` command's session on the process's standard input and output.

#include "MCPServer.h"
#include "TactorySettings.h"

namespace tactory {

// Prepares the process for a session (a host that closes its end of a pipe ends the session, not
// the process; a closed standard input or output is parked on /dev/null) and serves the session
// over one service on `platform` under `settings` until end of input, or until the replies cannot be
// written.
StdioMCPServer::RunEnd serveTactoryMCPSession(Platform& platform, const TactorySettings& settings);

}  // namespace tactory
