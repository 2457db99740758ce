#include "OwnProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tactory {

bool isThisProgramsProcess(pid_t pid) {
    if (pid == ::getpid()) return true;
    if (pid <= 0) return false;
    // The same file, whatever path either process was started by (a link, the bundle's path).
    struct stat own {};
    struct stat other {};
    if (::stat("/proc/self/exe", &own) != 0) return false;
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &other) != 0) return false;
    return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

}  // namespace tactory
