#include "TactoryMCPSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "ComputerUseService.h"
#include "MCPAppRuntime.h"

namespace tactory {
namespace {

// A closed standard descriptor would be handed to the next file opened, and replies written into
// it (or that file read as input). Park /dev/null on each one that is closed.
void reserveStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace

StdioMCPServer::RunEnd serveTactoryMCPSession(Platform& platform, const TactorySettings& settings) {
    reserveStandardDescriptors();
    // A host that closes its end makes writes fail with EPIPE, which ends the session, instead of
    // killing the process with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    ComputerUseService service(platform, settings);
    StdioMCPServer server(service);
    // With the software cursor the main thread runs the main loop beside the server.
    if (settings.visualCursor.enabled) return MCPAppRuntime::run(platform, server, settings.visualCursor);
    return server.run();
}

}  // namespace tactory
