/*
 * Refuses every request for a simulated desktop by throwing, naming the path.
 */
#include "platform/sim/SimPlatform.h"

namespace tactory {

std::unique_ptr<Platform> makeSimPlatformFromFile(const std::string& path) {
    throw PlatformUnavailableError("The simulated desktop is not built yet: cannot load " + path);
}

}  // namespace tactory
