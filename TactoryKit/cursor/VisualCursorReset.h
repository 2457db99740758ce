#pragma once

// The hook by which the server resets the software cursor at the end of an agent's turn.

namespace tactory {

// Hides the software cursor at once and forgets its position, on the main thread (waiting for it).
// A process that never showed the cursor does nothing.
void resetTactoryVisualCursor() noexcept;

}  // namespace tactory
