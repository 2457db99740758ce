/*
 * Writes its message to standard error, leaving standard output empty, and returns 1.
 */
#include "MCPServer.h"

#include <cstdio>

namespace tactory {

int runTactoryMCPServer() {
    std::fputs("The MCP server is not available in this build of Tactory yet.\n", stderr);
    return 1;
}

}  // namespace tactory
