#pragma once

// The path the software cursor travels: cubic Bézier segments in one plane (the cursor's global
// space, y upwards), sampled by a parameter from 0 to 1 and measured for length, turning and
// whether it stays near the screens.

#include <optional>
#include <vector>

#include "Geometry.h"

namespace tactory::cursor {

struct CursorMotionSegment {
    Point end;
    Point control1;
    Point control2;
    friend bool operator==(const CursorMotionSegment&, const CursorMotionSegment&) = default;
};

struct CursorMotionMeasurement {
    double length = 0;
    double angleChangeEnergy = 0;
    double maxAngleChange = 0;
    double totalTurn = 0;
    bool staysInBounds = true;
};

struct CursorMotionPath {
    Point start;
    Point end;
    std::optional<Point> startControl;
    std::optional<Point> arc, arcIn, arcOut;  // absent in every path built here
    std::optional<Point> endControl;
    // Each segment starts at the previous one's end, the first at `start`.
    std::vector<CursorMotionSegment> segments;
    double curveScale = 0;  // how strongly the path bends; 0 for a straight one

    friend bool operator==(const CursorMotionPath&, const CursorMotionPath&) = default;

    // The one-segment path from `start` to `end` that bends by `curveScale` to the side
    // `curveDirection` (1 or -1; without one, the side of the horizontal direction of travel).
    static CursorMotionPath bent(Point start, Point end, std::optional<double> curveDirection, double curveScale);

    struct Sample {
        Point point;
        Point tangent;  // unit vector
    };
    // The point and unit tangent at `t`; t below 0 and above 1 give the ends.
    Sample sample(double t) const;
    // The points at i/N for i = 1 … N, N = segments × samplesPerSegment (the start is left out).
    std::vector<Point> sampledConstraintPoints(int samplesPerSegment) const;
    // Length and turning over those points, skipping steps of at most `minStepDistance`; the path
    // stays in bounds while every point lies within `bounds` grown by 20 (always, without bounds).
    CursorMotionMeasurement measure(const std::optional<Rect>& bounds, double minStepDistance,
                                    int samplesPerSegment) const;
};

}  // namespace tactory::cursor
