#pragma once

#include <memory>

#include "Platform.h"

namespace tactory {

// The real desktop: AT-SPI2, X11 and D-Bus. Services that cannot reach their part of the session
// throw PlatformUnavailableError saying which part is missing and how to fix it.
std::unique_ptr<Platform> makeLinuxPlatform();

}  // namespace tactory
