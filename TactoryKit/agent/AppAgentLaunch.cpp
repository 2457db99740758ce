#include "AppAgentLaunch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "AppAgentProtocol.h"
#include "AppAgentSocketName.h"
#include "ComputerUseError.h"

namespace tactory {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Holds the launch lock for its lifetime.
class LaunchLock {
public:
    explicit LaunchLock(const std::string& path) {
        lock_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock_.valid()) {
            throw ComputerUseError::message("Unable to open the app-agent lock " + path + ": " + std::strerror(errno));
        }
        // Another client holds it while it checks the old agent and starts a new one: at most the
        // quick answers, the connect and the launch wait.
        auto deadline = SteadyClock::now() + AppAgentLimits::launchLockWait;
        while (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                throw ComputerUseError::message("Unable to lock " + path + ": " + std::strerror(errno));
            }
            if (SteadyClock::now() >= deadline) {
                throw ComputerUseError::message(
                    "Timed out waiting for another tactory to start the app agent: the lock " + path +
                    " was held for " + std::to_string(AppAgentLimits::launchLockWait.count() / 1000) +
                    " seconds. If no other tactory is starting, end the process that holds it.");
            }
            std::this_thread::sleep_for(AppAgentLimits::launchRetryInterval);
        }
    }

private:
    FileDescriptor lock_;  // closing it releases the lock
};

// What answered on the socket.
enum class Found { nothing, current, replaceable, wedged };

struct AgentCheck {
    std::unique_ptr<AppAgentSocketClient> client;  // for Found::current
    Found found = Found::nothing;
};

// Connects and keeps the client only when the agent is current; otherwise tells the agent to end.
// An agent that takes no connection, or takes one and does not say who it is in time, is wedged
// (stopped, or stuck): it is not waited on again, and its socket is taken over.
AgentCheck checkAgent(const std::string& socketPath, const std::string& bundlePath) {
    bool busy = false;
    auto client = AppAgentSocketClient::connect(socketPath, &busy);
    if (!client) return {nullptr, busy ? Found::wedged : Found::nothing};
    bool current = false;
    try {
        current = client->isCurrentAgent(bundlePath);
    } catch (const std::exception&) {
        if (client->lastOutcome() == AppAgentSocketClient::Outcome::timedOut) return {nullptr, Found::wedged};
        // An agent that answers with a refusal (it serves as many connections as it can) is alive
        // and serving others: it is not replaced, and the refusal is this command's answer.
        if (client->lastOutcome() == AppAgentSocketClient::Outcome::refused) throw;
        current = false;
    }
    if (current) return {std::move(client), Found::current};
    try {
        client->request(appAgentTerminateRequest(), AppAgentLimits::quickAnswerTimeout);
    } catch (const std::exception&) {
        // A stale agent that does not answer is replaced all the same.
    }
    return {nullptr, Found::replaceable};
}

// Removes the socket file of an agent that is gone, was told to end or is wedged. An agent told to
// end removes its own file as it quits; one that still listens after a short wait is stale and is
// replaced: it sees that its file is gone and ends. A wedged one is not waited for.
void removeStaleSocket(const std::string& socketPath, Found found) {
    auto identity = fileIdentity(socketPath);
    if (!identity) return;
    if (found == Found::replaceable) {
        auto deadline = SteadyClock::now() + std::chrono::seconds(2);
        while (SteadyClock::now() < deadline && connectLocalSocket(socketPath).valid() &&
               fileIdentity(socketPath) == identity) {
            std::this_thread::sleep_for(AppAgentLimits::launchRetryInterval);
        }
        identity = fileIdentity(socketPath);
        if (!identity) return;
    } else if (found == Found::nothing && localSocketHasListener(socketPath)) {
        return;  // something listens after all; the new agent's bind settles it
    }
    removeFileIfStill(socketPath, *identity);
}

}  // namespace

std::unique_ptr<AppAgentSocketClient> connectOrLaunchAgent(const std::string& socketPath, const std::string& bundlePath,
                                                           const AppAgentLauncher& launch) {
    // The common case takes no lock: a current agent answers.
    auto seen = fileIdentity(socketPath);
    auto first = checkAgent(socketPath, bundlePath);
    if (first.client) return std::move(first.client);

    LaunchLock lock(tactoryAppAgentLockPath(socketPath));
    // Another client may have started an agent while this one waited for the lock: then the socket
    // file is another one. The same file is not asked again.
    AgentCheck check = std::move(first);
    if (fileIdentity(socketPath) != seen || check.found == Found::nothing) {
        check = checkAgent(socketPath, bundlePath);
        if (check.client) return std::move(check.client);
    }
    removeStaleSocket(socketPath, check.found);

    launch(socketPath);
    auto deadline = SteadyClock::now() + AppAgentLimits::launchWait;
    while (SteadyClock::now() < deadline) {
        // A freshly launched agent is not asked whether it is current.
        if (auto client = AppAgentSocketClient::connect(socketPath)) return client;
        std::this_thread::sleep_for(AppAgentLimits::launchRetryInterval);
    }
    throw ComputerUseError::message("Timed out waiting for Tactory.app agent to start.");
}

void launchDetachedAppAgent(const std::string& executable, const std::string& socketPath, const std::string& logPath) {
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::string word = tactoryAppAgentWord;
    std::vector<char*> argv{const_cast<char*>(executable.c_str()), word.data(), const_cast<char*>(socketPath.c_str()),
                            nullptr};
    FileDescriptor log(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!log.valid()) {
        throw ComputerUseError::message("Unable to open the app-agent log " + logPath + ": " + std::strerror(errno));
    }
    FileDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int logFD = log.get();
    int nullFD = null.get();

    pid_t child = ::fork();
    if (child < 0) throw ComputerUseError::message(std::string("Unable to start the app agent: ") + std::strerror(errno));
    if (child == 0) {
        ::setsid();
        pid_t agent = ::fork();
        if (agent != 0) ::_exit(agent < 0 ? 1 : 0);
        if (nullFD >= 0) ::dup2(nullFD, STDIN_FILENO);
        ::dup2(logFD, STDOUT_FILENO);
        ::dup2(logFD, STDERR_FILENO);
        if (::chdir("/") != 0) ::_exit(127);
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace tactory
