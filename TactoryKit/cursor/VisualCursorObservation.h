#pragma once

// The observation file: the cursor's state after every drawn frame, as one JSON object, so that an
// outside test can follow what the user sees. Written whole and atomically; failures are ignored.

#include <optional>
#include <string>

#include "Geometry.h"

namespace tactory::cursor {

struct VisualCursorObservationSnapshot {
    std::string phase;  // "hidden", "moving", "settling", "pulse" or "idle"
    std::optional<Point> tipPosition;
    std::optional<Point> restingTipPosition;
    std::optional<double> rotation;
    double timestamp = 0;  // media time, seconds

    // {"phase", "tipPosition": {"x", "y"}, "restingTipPosition", "rotation", "timestamp"}; absent
    // values are left out.
    std::string jsonText() const;
};

// Creates the file's directories, writes a temporary file beside it and renames it into place.
// Returns false on failure (which callers ignore).
bool writeVisualCursorObservation(const std::string& path, const VisualCursorObservationSnapshot& snapshot);

}  // namespace tactory::cursor
