/*
 * Refuses every request for a Linux desktop platform by throwing an error that names
 * TACTORY_SIM_DESKTOP.
 */
#include "platform/linux/LinuxPlatform.h"

namespace tactory {

std::unique_ptr<Platform> makeLinuxPlatform() {
    throw PlatformUnavailableError(
        "The Linux desktop backend is not available in this build; set TACTORY_SIM_DESKTOP to a simulated desktop file.");
}

}  // namespace tactory
