#pragma once

// The fixed pauses of the action tools, taken on the platform's clock so that a simulated desktop
// pays no wall time for them.

#include <chrono>

#include "Platform.h"

namespace tactory {

inline void pause(Clock& clock, double seconds) { clock.sleepSeconds(seconds); }

inline void pause(Platform& platform, double seconds) { pause(platform.clock(), seconds); }

}  // namespace tactory
