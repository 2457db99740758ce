#include "MCPAppRuntime.h"

#include <exception>
#include <memory>
#include <thread>

#include "Platform.h"
#include "TactoryTurnEnded.h"
#include "VisualCursorReset.h"
#include "VisualCursorSupport.h"

namespace tactory::MCPAppRuntime {

StdioMCPServer::RunEnd run(Platform& platform, StdioMCPServer& server, const VisualCursorSettings& cursor) {
    MainLoop& loop = platform.mainLoop();

    // A session bus that cannot be reached only means no turn-ended notification arrives.
    std::shared_ptr<void> turnEndedObserver;
    try {
        turnEndedObserver = platform.notifications().observe(
            tactoryTurnEndedNotificationName, [&loop, &platform, cursor](const std::string&, const std::optional<std::string>&) {
                loop.performOnMainAsync([&platform, cursor] {
                    resetTactoryVisualCursor(platform, cursor);
                    // No menu this session opened is left grabbing the user's keyboard and pointer.
                    platform.accessibility().closeMenusThisProcessOpened();
                });
            });
    } catch (const std::exception&) {
    }

    StdioMCPServer::RunEnd end = StdioMCPServer::RunEnd::endOfInput;
    std::exception_ptr failure;
    VisualCursorSupport::setMainLoopServing(true);
    std::thread serverThread([&] {
        try {
            end = server.run();
        } catch (...) {
            failure = std::current_exception();
        }
        // Cursor work handed over from now on is dropped instead of waited for.
        VisualCursorSupport::setMainLoopServing(false);
        loop.performOnMainAsync([&loop] { loop.quit(); });
    });
    loop.run();
    serverThread.join();
    turnEndedObserver.reset();
    if (failure) std::rethrow_exception(failure);
    return end;
}

}  // namespace tactory::MCPAppRuntime
