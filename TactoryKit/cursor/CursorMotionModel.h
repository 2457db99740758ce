#pragma once

// How the software cursor chooses its path from where it rests to an action's point: ten candidate
// Bézier shapes from a fixed recipe table (direct, turning, braking and orbiting, to the preferred
// side and the other), each measured and scored; the lowest score wins. The path leaves in the
// direction the cursor points and arrives in its neutral direction. Pure geometry, no system calls.

#include <optional>
#include <string>
#include <vector>

#include "CursorMotionPath.h"

namespace tactory::cursor {

enum class CursorMotionKind { base, arched };
const char* rawValue(CursorMotionKind kind);

struct CursorMotionCandidate {
    std::string identifier;
    CursorMotionKind kind = CursorMotionKind::base;
    int side = 0;  // -1, 0 or 1
    std::optional<double> tableAScale, tableBScale;  // always absent
    CursorMotionPath path;
    CursorMotionMeasurement measurement;
    double score = 0;  // lower is better
};

namespace HeadingDrivenCursorMotionModel {

// The ten candidates in table order, for a move from `start` to `end` within `bounds` (the screens,
// when known), leaving along `startForward` and arriving along `endForward`.
std::vector<CursorMotionCandidate> makeCandidates(Point start, Point end, const std::optional<Rect>& bounds,
                                                  Point startForward, Point endForward);

// The lowest score among the candidates that stay in bounds (among all when none does); equal
// scores go to the identifier that sorts first. Nothing for an empty list.
std::optional<CursorMotionCandidate> chooseBestCandidate(const std::vector<CursorMotionCandidate>& candidates);

// The side (1 or -1) the path prefers to bend to.
int preferredTurnSide(Point start, Point end, Point startForward, Point endForward);

}  // namespace HeadingDrivenCursorMotionModel

}  // namespace tactory::cursor
