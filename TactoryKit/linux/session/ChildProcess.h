#pragma once

// Starting programs without a shell: posix_spawn with standard input and output on /dev/null, no
// inherited descriptors or signal dispositions, in a session of their own, reaped in the background.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactory {

class ChildProcess {
public:
    // Starts `arguments` (the first is the program, looked up in PATH when it has no slash).
    // Absent with `error` set when it cannot be started.
    static std::shared_ptr<ChildProcess> spawn(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& workingDirectory,
                                               std::string& error);

    pid_t pid() const { return pid_; }
    // Waits at most `timeout` for the process to end; its wait status once it has.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    std::optional<int> exitStatus();

    ~ChildProcess();
    struct State;

private:
    ChildProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}
    pid_t pid_;
    std::shared_ptr<State> state_;
};

// The full path of `program` found in PATH (or `program` itself when it holds a slash and can be
// run); absent when there is none.
std::optional<std::string> findExecutable(const std::string& program);

}  // namespace tactory
