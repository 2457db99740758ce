#pragma once

// The stdio JSON-RPC 2.0 server: one compact JSON message a line on standard input and output.

namespace tactory {

// Serves one MCP session on standard input and output until end of input; returns the exit status.
int runTactoryMCPServer();

}  // namespace tactory
