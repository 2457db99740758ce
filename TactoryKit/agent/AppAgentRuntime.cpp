/*
 * Runs the agent process from start to exit. It prepares the host and signal handling, opens the
 * socket, and then keeps the calling thread in a loop of short slices while connections are served
 * on the listener's threads. A terminate request, a signal or the loss of the socket file ends the
 * loop, and shutdown then follows in a fixed order.
 */
#include "AppAgentRuntime.h"

#include <signal.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

#include "AppAgentListener.h"
#include "ComputerUseError.h"
#include "TactoryCLI.h"
#include "TactoryTurnEnded.h"
#include "VisualCursorReset.h"
#include "VisualCursorSupport.h"

namespace tactory {
namespace {

std::atomic<bool> signalledToEnd{false};

// A signal handler may not take a mutex or notify a condition variable, so it just stores the
// flag, and the main loop finds it on its next pass.
void endOnSignal(int) { signalledToEnd.store(true); }

double wallSecondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The nanoseconds become the fraction: 12 s and 250000000 ns give 12.25.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void writeAgentError(const std::exception& error) {
    const TactoryCLIError* cliError = dynamic_cast<const TactoryCLIError*>(&error);
    // The path message alone: the listener's refusal is no usage mistake, so no help page follows.
    std::string text = cliError ? cliError->message() : error.what();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Set from connection threads and signals; the main thread waits on it.
class Termination {
public:
    void request() {
        std::lock_guard lock(mutex_);
        requested_ = true;
        // Wakes the main thread at once if it is in waitUntil; otherwise the flag stays set and is
        // seen at the next check.
        changed_.notify_all();
    }
    bool requested() {
        std::lock_guard lock(mutex_);
        return requested_ || signalledToEnd.load();
    }
    void waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        // The predicate leaves signals out because the handler notifies nobody. A signal that
        // arrives during this wait is noticed by requested() after the deadline, at most one slice
        // later.
        changed_.wait_until(lock, deadline, [&] { return requested_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
};

}  // namespace

int runTactoryAppAgent(const std::string& socketPath,
                       const std::function<AppAgentHost(const AppAgentIdentity&)>& makeHost,
                       const AppAgentRuntimeOptions& options) {
    // Taken at start, so that an executable changed at any later time makes this agent stale.
    const AppAgentIdentity identity = currentAppAgentIdentity(wallSecondsNow());
    // The host is complete before the socket exists, so no client can connect to an agent that
    // isn't ready to answer.
    const AppAgentHost host = makeHost(identity);

    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    // No restart flag is set, so a blocking call may return early with EINTR; the line reader and
    // writer answer that by trying again.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);

    std::unique_ptr<AppAgentSocketListener> listener;
    try {
        listener = std::make_unique<AppAgentSocketListener>(socketPath);
    } catch (const std::exception& error) {
        writeAgentError(error);
        return 1;
    }

    // Declared outside the block because the observation has to last through the main loop. A
    // failure to observe is logged and the agent serves without it.
    std::shared_ptr<void> turnEndedObservation;
    if (options.notifications && options.platform) {
        try {
            turnEndedObservation = options.notifications->observe(
                tactoryTurnEndedNotificationName, [&options](const std::string&, const std::optional<std::string>&) {
                    resetTactoryVisualCursor(*options.platform, options.cursor);
                    // No menu the agent's sessions opened is left grabbing the user's keyboard and pointer.
                    options.platform->accessibility().closeMenusThisProcessOpened();
                });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tactory agent: the turn-ended notification is not observed: %s\n", error.what());
        }
    }

    Termination termination;
    try {
        // Every connection gets its own state object on its own thread, while the host is shared
        // by all of them.
        listener->start([&host, &termination](FileDescriptor connection) {
            AppAgentConnection served(host);
            serveAppAgentConnection(
                connection.get(), [&](std::string_view line) { return encodeAppAgentResponse(served.handle(line)); },
                [&] { return served.terminationRequested(); });
            // Checked after serving has returned, so the reply to a terminate request is written
            // before the main thread is told to quit.
            if (served.terminationRequested()) termination.request();
        });
    } catch (const std::exception& error) {
        // Returning here destroys the listener, whose destructor closes the socket and removes its
        // file.
        writeAgentError(error);
        return 1;
    }

    using SteadyClock = std::chrono::steady_clock;
    auto nextSocketCheck = SteadyClock::now() + std::chrono::seconds(1);
    // The connections' cursor work is handed to this thread while it serves the main loop.
    if (options.mainLoop) VisualCursorSupport::setMainLoopServing(true);
    while (!termination.requested()) {
        // One slice lasts about 200 ms, shared by the two loops and the final wait. If the main
        // loop returns after 50 ms, the windows loop is offered the other 150.
        auto sliceEnd = SteadyClock::now() + std::chrono::milliseconds(200);
        if (options.mainLoop) options.mainLoop->runFor(std::chrono::milliseconds(200));
        if (options.windowsLoop) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sliceEnd - SteadyClock::now());
            if (left.count() > 0) options.windowsLoop->runFor(left);
        }
        // Uses up whatever the loops left of the slice. Without it an agent with no loops would
        // spin; with it, such an agent still wakes at once on a terminate request.
        termination.waitUntil(sliceEnd);
        if (SteadyClock::now() >= nextSocketCheck) {
            nextSocketCheck = SteadyClock::now() + std::chrono::seconds(1);
            // Clients find the agent through this path, so once the file is gone or replaced no
            // new one can reach it. Checking once a second spares a file lookup in every slice.
            if (!listener->ownsSocketFile()) {
                std::fprintf(stderr, "tactory agent: %s is gone or belongs to another agent; ending\n",
                             socketPath.c_str());
                break;
            }
        }
    }
    // Switched off before anything else is torn down, because this thread no longer runs the loop
    // that handed-over cursor work relies on.
    VisualCursorSupport::setMainLoopServing(false);
    // Ends the observation while the options its callback refers to are still alive.
    turnEndedObservation.reset();
    // Joins the accept thread, which may take until its current 200 ms poll runs out, and leaves a
    // socket file made by another agent in place.
    listener->stop();
    std::fflush(stderr);
    return 0;
}

}  // namespace tactory
