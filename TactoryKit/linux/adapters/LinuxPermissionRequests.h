#pragma once

// The permission steps of the Linux desktop, which has no accessibility prompt: the desktop's
// toolkit accessibility setting, which apps read as they start, and a relaunch of this program.

#include "Platform.h"

namespace tactory {

class LinuxPermissionRequests final : public PermissionRequests {
public:
    // Sets org.gnome.desktop.interface toolkit-accessibility, where that schema is installed.
    void enableAppAccessibility() override;
    // The executable without arguments, its output discarded.
    bool relaunchApp(const std::string& executablePath) override;
};

}  // namespace tactory
