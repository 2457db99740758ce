#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace tactory {

// The simulated desktop described by the JSON file at `path`. Throws PlatformUnavailableError with
// the place in the file when the file cannot be read or is not a valid desktop.
std::unique_ptr<Platform> makeSimPlatformFromFile(const std::string& path);

}  // namespace tactory
