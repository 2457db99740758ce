#pragma once

// One running app as app discovery reports it: what a snapshot and an action name their app by.

#include <sys/types.h>

#include <optional>
#include <string>

#include "Platform.h"

namespace tactory {

struct RunningAppDescriptor {
    std::string name;
    std::optional<std::string> bundleIdentifier;
    pid_t pid = 0;
    RunningApp runningApplication;  // the workspace's record of the live app
};

}  // namespace tactory
