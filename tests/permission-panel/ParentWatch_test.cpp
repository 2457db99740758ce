#include "ParentWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace corvane {
namespace {

pid_t startChild(bool exitAtOnce) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!exitAtOnce) ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST(ParentWatch, TellsARunningParentFromAnEndedOne) {
    pid_t running = startChild(false);
    ParentWatch watchRunning(running);
    EXPECT_FALSE(watchRunning.parentHasEnded());

    // Ended but not yet reaped by its own parent: a zombie counts as ended.
    ::kill(running, SIGKILL);
    for (int attempt = 0; attempt < 100 && !watchRunning.parentHasEnded(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(watchRunning.parentHasEnded());
    ::waitpid(running, nullptr, 0);
    EXPECT_TRUE(watchRunning.parentHasEnded());

    // A process that was gone before the watch began.
    pid_t gone = startChild(true);
    ::waitpid(gone, nullptr, 0);
    EXPECT_TRUE(ParentWatch(gone).parentHasEnded());

    // A process this one may not signal is still there: init.
    EXPECT_FALSE(ParentWatch(1).parentHasEnded());
}

}  // namespace
}  // namespace corvane
