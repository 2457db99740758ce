#pragma once

// Whether the host that started this program is still there.

#include <sys/types.h>

namespace corvane {

class ParentWatch {
public:
    // Watches `pid`: a process descriptor is taken at once where the kernel offers one, so a
    // process id reused after the parent's end cannot pass for the parent.
    explicit ParentWatch(pid_t pid);
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    // True once the parent has ended: its descriptor reports the exit, or `kill(pid, 0)` answers
    // "no such process", or the process is a zombie waiting for its own parent. A permission error
    // from `kill` means the process exists.
    bool parentHasEnded() const;

private:
    pid_t pid_;
    int processDescriptor_ = -1;
};

}  // namespace corvane
