/*
 * Tells whether a process has ended, by polling a process descriptor or, without one, by probing
 * the id with signal 0 and reading its state from /proc.
 */
#include "ParentWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace corvane {
namespace {

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) return static_cast<int>(descriptor);
#else
    (void)pid;
#endif
    return -1;
}

// A zombie has ended; it only waits to be reaped. The state follows the command's closing ")".
bool isZombie(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    // The command may itself contain ")", so the last one counts: "7 (a) b) Z" gives Z.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

ParentWatch::ParentWatch(pid_t pid) : pid_(pid), processDescriptor_(openProcessDescriptor(pid)) {}

ParentWatch::~ParentWatch() {
    if (processDescriptor_ >= 0) ::close(processDescriptor_);
}

bool ParentWatch::parentHasEnded() const {
    if (processDescriptor_ >= 0) {
        struct pollfd entry = {processDescriptor_, POLLIN, 0};
        // A timeout of 0 returns at once; the descriptor turns readable when the process exits.
        return ::poll(&entry, 1, 0) > 0;
    }
    // Signal 0 delivers nothing and still succeeds for a zombie, hence the check below.
    if (::kill(pid_, 0) != 0) return errno == ESRCH;
    return isZombie(pid_);
}

}  // namespace corvane
