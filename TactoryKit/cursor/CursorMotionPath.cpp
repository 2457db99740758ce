/*
 * Builds, samples and measures cubic Bézier paths. sample maps one parameter over the whole path
 * to a segment and a local parameter, giving each segment an equal share whatever its length.
 * sampledConstraintPoints and measure both walk that function at the same evenly spaced
 * parameters, and bent makes a one-segment path from a bend factor.
 */
#include "CursorMotionPath.h"

#include <algorithm>
#include <cmath>

#include "CursorGeometry.h"

namespace tactory::cursor {
namespace {

// At least 1 even for a path without segments or a sample count of 0 or less, so callers can
// divide by it.
int sampleCount(const CursorMotionPath& path, int samplesPerSegment) {
    return std::max(static_cast<int>(path.segments.size()) * std::max(samplesPerSegment, 1), 1);
}

}  // namespace

CursorMotionPath CursorMotionPath::bent(Point start, Point end, std::optional<double> curveDirection,
                                        double curveScale) {
    Point delta = end - start;
    // The bend is 22 % of the distance, held between 28 and 110: a distance of 300 gives 66, 100
    // gives 28 and 600 gives 110.
    double bulge = std::clamp(std::max(length(delta), 1.0) * 0.22, 28.0, 110.0);
    Point normal = normalized(Point{-delta.y, delta.x});
    double direction = curveDirection.value_or(delta.x >= 0 ? 1 : -1);
    double scale = curveScale > 0 ? curveScale : 0;  // also turns NaN into a straight path

    // Control points at one and two thirds of the way make the cubic a straight line run at
    // constant speed; a real bend uses uneven fractions instead.
    double fx1 = 1.0 / 3, fy1 = 1.0 / 3, fx2 = 2.0 / 3, fy2 = 2.0 / 3;
    if (scale != 0) fx1 = 0.18, fy1 = 0.1, fx2 = 0.8, fy2 = 0.96;
    double amount = direction * scale * bulge;
    Point control1 = Point{start.x + delta.x * fx1, start.y + delta.y * fy1} + amount * normal;
    // The second handle takes just under half the sideways push, so the bend is strongest early in
    // the move.
    Point control2 = Point{start.x + delta.x * fx2, start.y + delta.y * fy2} + 0.48 * amount * normal;

    CursorMotionPath path;
    path.start = start;
    path.end = end;
    path.startControl = control1;
    path.endControl = control2;
    path.segments = {{end, control1, control2}};
    path.curveScale = scale;
    return path;
}

CursorMotionPath::Sample CursorMotionPath::sample(double t) const {
    // Without segments there is no curve to evaluate: the start stands for all t, with an
    // arbitrary unit tangent.
    if (segments.empty()) return {start, {1, 0}};
    size_t count = segments.size();
    size_t index;
    double s;
    if (!(t > 0)) {  // NaN counts as the start
        index = 0;
        s = 0;
    } else if (t >= 1) {
        index = count - 1;
        s = 1;
    } else {
        // With two segments, t = 0.75 gives index 1 and s = 0.5. The min guards against rounding
        // that would carry the index past the last segment.
        index = std::min(static_cast<size_t>(std::floor(t * static_cast<double>(count))), count - 1);
        s = t * static_cast<double>(count) - static_cast<double>(index);
    }
    Point p0 = index == 0 ? start : segments[index - 1].end;
    const auto& segment = segments[index];
    Point p1 = segment.control1, p2 = segment.control2, p3 = segment.end;
    double r = 1 - s;
    Point point = (r * r * r) * p0 + (3 * s * r * r) * p1 + (3 * s * s * r) * p2 + (s * s * s) * p3;
    Point derivative = (3 * r * r) * (p1 - p0) + (6 * s * r) * (p2 - p1) + (3 * s * s) * (p3 - p2);
    // Where the derivative vanishes, for example when a handle coincides with its end point, the
    // tangent is the zero vector.
    return {point, normalized(derivative)};
}

std::vector<Point> CursorMotionPath::sampledConstraintPoints(int samplesPerSegment) const {
    int count = sampleCount(*this, samplesPerSegment);
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) points.push_back(sample(static_cast<double>(i) / count).point);
    return points;
}

CursorMotionMeasurement CursorMotionPath::measure(const std::optional<Rect>& bounds, double minStepDistance,
                                                  int samplesPerSegment) const {
    int count = sampleCount(*this, samplesPerSegment);
    std::optional<Rect> area;
    if (bounds) area = grown(*bounds, 20);
    CursorMotionMeasurement m;
    // The loop starts at i = 1, so the start point is checked here.
    m.staysInBounds = !area || area->contains(start);

    Point previous = start;
    double previousHeading = 0;
    bool first = true;
    for (int i = 1; i <= count; ++i) {
        Point q = sample(static_cast<double>(i) / count).point;
        // Tested before short steps are skipped, so that skipped points still count; once false,
        // the flag stays false.
        if (m.staysInBounds && area) m.staysInBounds = area->contains(q);
        double step = distance(previous, q);
        // previous stays put on a skip, so small steps add up until they pass the threshold. The
        // negated comparison also skips NaN.
        if (!(step > minStepDistance)) continue;
        double heading = std::atan2(q.y - previous.y, q.x - previous.x);
        m.length += step;
        if (!first) {
            // Wrapping takes the short way round: from 3.0 to -3.0 the change is about 0.28, not
            // -6.
            double change = wrapAngle(heading - previousHeading);
            m.angleChangeEnergy += change * change;
            m.maxAngleChange = std::max(m.maxAngleChange, std::fabs(change));
            m.totalTurn += std::fabs(change);
        }
        first = false;
        previous = q;
        previousHeading = heading;
    }
    return m;
}

}  // namespace tactory::cursor
