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
        // Another client holds it while its agent starts; that takes at most the launch wait.
        auto deadline = SteadyClock::now() + AppAgentLimits::launchWait + std::chrono::seconds(5);
        while (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                throw ComputerUseError::message("Unable to lock " + path + ": " + std::strerror(errno));
            }
            if (SteadyClock::now() >= deadline) {
                throw ComputerUseError::message("Timed out waiting for another tactory to start the app agent.");
            }
            std::this_thread::sleep_for(AppAgentLimits::launchRetryInterval);
        }
    }

private:
    FileDescriptor lock_;  // closing it releases the lock
};

// Connects and keeps the client only when the agent is current; otherwise tells the agent to end.
// True in `foundAgent` when something answered on the socket.
std::unique_ptr<AppAgentSocketClient> currentAgent(const std::string& socketPath, const std::string& bundlePath,
                                                   bool& foundAgent) {
    auto client = AppAgentSocketClient::connect(socketPath);
    foundAgent = client != nullptr;
    if (!client) return nullptr;
    bool current = false;
    try {
        current = client->isCurrentAgent(bundlePath);
    } catch (const std::exception&) {
        current = false;
    }
    if (current) return client;
    try {
        client->request(appAgentTerminateRequest(), AppAgentLimits::quickAnswerTimeout);
    } catch (const std::exception&) {
        // A stale agent that does not answer is replaced all the same.
    }
    return nullptr;
}

// Removes the socket file of an agent that is gone or was told to end. An agent told to end removes
// its own file as it quits; one that still listens after a short wait is stale and is replaced: it
// sees that its file is gone and ends.
void removeStaleSocket(const std::string& socketPath, bool agentWasTold) {
    auto identity = fileIdentity(socketPath);
    if (!identity) return;
    if (agentWasTold) {
        auto deadline = SteadyClock::now() + std::chrono::seconds(2);
        while (SteadyClock::now() < deadline && connectLocalSocket(socketPath).valid() &&
               fileIdentity(socketPath) == identity) {
            std::this_thread::sleep_for(AppAgentLimits::launchRetryInterval);
        }
        identity = fileIdentity(socketPath);
        if (!identity) return;
    } else if (connectLocalSocket(socketPath).valid()) {
        return;  // something listens after all; the new agent's bind settles it
    }
    removeFileIfStill(socketPath, *identity);
}

}  // namespace

std::unique_ptr<AppAgentSocketClient> connectOrLaunchAgent(const std::string& socketPath, const std::string& bundlePath,
                                                           const AppAgentLauncher& launch) {
    bool foundAgent = false;
    // The common case takes no lock: a current agent answers.
    if (auto client = currentAgent(socketPath, bundlePath, foundAgent)) return client;

    LaunchLock lock(tactoryAppAgentLockPath(socketPath));
    // Another client may have started an agent while this one waited for the lock.
    bool foundUnderLock = false;
    if (auto client = currentAgent(socketPath, bundlePath, foundUnderLock)) return client;
    removeStaleSocket(socketPath, foundAgent || foundUnderLock);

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
