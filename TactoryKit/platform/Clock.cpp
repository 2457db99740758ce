/*
 * Turns seconds into a nanosecond sleep on the clock's own virtual sleep.
 */
#include <algorithm>
#include <cmath>

#include "Platform.h"

namespace tactory {

void Clock::sleepSeconds(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    // The cap keeps the product at 10^18, within int64_t.
    sleep(std::chrono::nanoseconds(static_cast<int64_t>(std::min(seconds, 1e9) * 1e9)));
}

}  // namespace tactory
