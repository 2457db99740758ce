#pragma once

// Where the software cursor should go: a point in the cursor's global space (origin at the
// bottom-left corner of the primary display, y upwards) and, when known, the window it belongs to.

#include <cstdint>
#include <optional>

#include "Geometry.h"

namespace tactory {

struct CursorTargetWindow {
    uint32_t windowID = 0;
    int64_t layer = 0;
    friend bool operator==(const CursorTargetWindow&, const CursorTargetWindow&) = default;
};

struct VisualCursorTarget {
    Point point;
    std::optional<CursorTargetWindow> window;
    friend bool operator==(const VisualCursorTarget&, const VisualCursorTarget&) = default;
};

}  // namespace tactory
