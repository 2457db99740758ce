/*
 * Starts a program with posix_spawn and keeps its wait status for whoever asks later. spawn hands
 * the pid to a detached thread that blocks in waitpid and stores the result in a State shared with
 * the ChildProcess; waitForExit and exitStatus read that State under its mutex. When the thread
 * cannot be made, those two questions reap the child themselves. The answer is the raw wait
 * status, to be taken apart with WIFEXITED and its relatives.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace tactory {

// Held by shared_ptr from both the ChildProcess and the reaper thread, so a ChildProcess dropped
// while its child still runs leaves the thread a valid place to write.
struct ChildProcess::State {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
    bool reapedWhenAsked = false;  // no reaper thread could be made: each question reaps
};

namespace {

// Reaps the child without waiting, for a child that has no reaper thread.
void reapIfEnded(pid_t pid, std::optional<int>& status) {
    // Once reaped, the pid may be given to another process, so waitpid is not asked again.
    if (status) return;
    int waited = 0;
    pid_t result;
    while ((result = waitpid(pid, &waited, WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG the result is 0 while the child still runs, which leaves `status` empty.
    if (result == pid) status = waited;
}

}  // namespace

// Dropping the object neither ends the child nor waits for it.
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& arguments,
                                                  const std::optional<std::string>& workingDirectory,
                                                  std::string& error) {
    if (arguments.empty() || arguments.front().empty()) {
        error = "no program to start";
        return nullptr;
    }
    // The pointers borrow the strings in `arguments`, which outlive the spawn call.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // A C string ends at its first NUL, so the program would get a shortened argument.
        if (argument.find('\0') != std::string::npos) {
            error = "an argument holds a NUL character";
            return nullptr;
        }
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The app must not write into our standard output (the MCP channel) nor hold our pipes open.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added: 0 to 2 are already on /dev/null when
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (workingDirectory && !workingDirectory->empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive exec, so without these two settings the program would
    // start with ours.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // posix_spawnp returns the error number instead of setting errno.
        error = std::string(std::strerror(result));
        return nullptr;
    }

    auto state = std::make_shared<State>();
    try {
        std::thread([pid, state] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard lock(state->mutex);
            state->status = status;
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The program already runs by now, so a missing thread is not a failure to start.
        state->reapedWhenAsked = true;
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, std::move(state)));
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    if (state_->reapedWhenAsked) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Reaps once before looking at the clock, so even a zero timeout notices a child that has
        // ended.
        for (reapIfEnded(pid_, state_->status); !state_->status && std::chrono::steady_clock::now() < deadline;
             reapIfEnded(pid_, state_->status)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return state_->status;
    }
    // The predicate is tested before waiting, so a child that ended earlier is answered at once.
    state_->ended.wait_for(lock, timeout, [this] { return state_->status.has_value(); });
    return state_->status;
}

std::optional<int> ChildProcess::exitStatus() {
    std::lock_guard lock(state_->mutex);
    if (state_->reapedWhenAsked) reapIfEnded(pid_, state_->status);
    return state_->status;
}

std::optional<std::string> findExecutable(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) == 0) return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::stringstream stream(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(stream, directory, ':')) {
        if (directory.empty()) continue;
        std::string candidate = directory + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace tactory
