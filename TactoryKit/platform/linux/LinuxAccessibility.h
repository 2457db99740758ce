#pragma once

// The accessibility service of the Linux desktop: AT-SPI2 over D-Bus, in the seam's vocabulary.
// How each AT-SPI fact maps is documented in docs/atspi-mapping.md.

#include <memory>

#include "Platform.h"
#include "LinuxSession.h"

namespace tactory {

// Never fails: without an accessibility bus every read fails with AXError::apiDisabled and the
// process counts as not trusted.
std::unique_ptr<Accessibility> makeLinuxAccessibility(const LinuxSession& session);

}  // namespace tactory
