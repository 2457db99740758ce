#pragma once

// The hook by which the server resets the software cursor at the end of an agent's turn.

#include "Platform.h"
#include "TactorySettings.h"

namespace tactory {

// Hides the software cursor at once and forgets its position, on the main thread (waiting for it).
// The "hidden" state goes into the observation file of the request that last showed the cursor and
// into the one `settings` name (the settings of the turn that ended), timed by `platform`'s clock
// when the process never showed the cursor.
void resetTactoryVisualCursor(Platform& platform, const VisualCursorSettings& settings) noexcept;

}  // namespace tactory
