/*
 * The hook's body is empty, so a call changes nothing.
 */
#include "VisualCursorReset.h"

namespace tactory {

void resetTactoryVisualCursor() noexcept {}

}  // namespace tactory
