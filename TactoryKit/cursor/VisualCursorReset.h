#pragma once

// The hook by which the server resets the software cursor at the end of an agent's turn.

namespace tactory {

// Hides the software cursor and forgets its position. Nothing is drawn yet, so there is nothing to
// reset; the cursor overlay takes this over.
void resetTactoryVisualCursor() noexcept;

}  // namespace tactory
