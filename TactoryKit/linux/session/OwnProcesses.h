#pragma once

// Which processes are this program's own: this process and every other one running the same
// executable (the app agent, a second command line). Their windows join the accessibility bus like
// any app's, so they must not count as apps that show the desktop's accessibility works.

#include <sys/types.h>

namespace tactory {

// True for this process and for a process whose executable is the same file as this one's.
bool isThisProgramsProcess(pid_t pid);

}  // namespace tactory
