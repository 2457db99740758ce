/*
 * Generates ten cubic curves between two points and picks the one with the lowest cost.
 * makeCandidates reduces the move to MotionMetrics, fixes the preferred side, and turns each row
 * of the descriptor table into two Bézier control points. Each curve is then measured, and
 * scoreCandidate weighs that measurement against the headings wanted at both ends.
 * chooseBestCandidate works only on the stored scores and bounds flags, so both must be filled in
 * before it is called.
 */
#include "CursorMotionModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "CursorGeometry.h"

namespace tactory::cursor {

const char* rawValue(CursorMotionKind kind) {
    switch (kind) {
        case CursorMotionKind::base: return "base";
        case CursorMotionKind::arched: return "arched";
    }
    return "base";
}

namespace HeadingDrivenCursorMotionModel {
namespace {

struct MotionMetrics {
    Point start, end, delta;
    double distance;
    Point direction;  // u
    Point normal;     // n
    double horizontalShare, verticalShare, diagonalness, shortness, longness;

    // The distance has a floor of 1 so that later divisions and ratios hold for tiny moves, while
    // the direction uses the real span and stays a unit vector down to 0.001. A move of (300, 400)
    // gives distance 500, shares 0.6 and 0.8, and longness (500 - 180) / 540 ≈ 0.59. When start
    // and end coincide, direction and normal are both zero vectors.
    MotionMetrics(Point s, Point e) : start(s), end(e), delta(e - s) {
        double span = length(delta);
        distance = std::max(span, 1.0);
        direction = delta / std::max(span, 0.001);
        normal = normalized(Point{-direction.y, direction.x});
        horizontalShare = std::fabs(delta.x) / distance;
        verticalShare = std::fabs(delta.y) / distance;
        diagonalness = 2 * std::min(horizontalShare, verticalShare);
        shortness = std::clamp(1 - distance / 280, 0.0, 1.0);
        longness = std::clamp((distance - 180) / 540, 0.0, 1.0);
    }
};

struct MotionDescriptor {
    const char* id;
    const char* family;
    int side;
    double startReachScale, endReachScale, startLineWeight, endLineWeight, startHeadingWeight, endHeadingWeight,
        startNormalScale, endNormalScale, startGuideNormalBias, endGuideNormalBias, startFlowWeight, endFlowWeight,
        flowShift, arcScale, scoreBias;
};

// Holds the metrics by reference, so it must not outlive the MotionMetrics it was built from. The
// forwards are expected already normalized.
struct MotionScoringContext {
    const MotionMetrics& metrics;
    Point startForward;  // F1
    Point endForward;    // F2
    int preferredSide;

    // The angle between travel and heading as a share of a half turn: 0 when aligned, 0.5 at a
    // right angle, 1 when opposite.
    double startMisalignment() const {
        return std::min(std::fabs(angleBetween(metrics.direction, startForward)) / std::numbers::pi, 1.0);
    }
    double endMisalignment() const {
        return std::min(std::fabs(angleBetween(metrics.direction, endForward)) / std::numbers::pi, 1.0);
    }
    // 1 when both headings lie along the line of travel, falling with the worse of the two; the
    // end counts at 0.82. Misalignments of 0.5 and 0.5 give 1 - max(0.5, 0.41) = 0.5.
    double directness() const {
        return std::clamp(1 - std::max(startMisalignment(), 0.82 * endMisalignment()), 0.0, 1.0);
    }
};

// Decides by the first clear signal: the start heading, then the end heading, then the shape of
// the move. Side 1 is the side of the metrics' normal, the direction turned by +90°. Travelling
// along (1, 0) with the start heading (0, 1) gives a1 = -π/2, hence -1.
int preferredSide(const MotionMetrics& metrics, Point startForward, Point endForward) {
    Point u = metrics.direction;
    // The signed angle from the start heading to the travel direction, the reverse order of
    // angleBetween(u, startForward); swapping the arguments would flip the chosen side.
    double a1 = std::atan2(u.y * startForward.x - u.x * startForward.y, u.x * startForward.x + u.y * startForward.y);
    if (std::fabs(a1) > 0.16) return a1 > 0 ? 1 : -1;
    double a2 = angleBetween(u, endForward);
    if (std::fabs(a2) > 0.18) return a2 > 0 ? -1 : 1;
    double dx = metrics.delta.x, dy = metrics.delta.y;
    // With both headings nearly aligned, a mostly vertical move decides by dy and the others by
    // dx. A delta of (100, 80) has 72 < 80 and gives -1; (100, 60) falls through to dx and gives
    // 1, as does a zero move.
    if (0.72 * std::fabs(dx) < std::fabs(dy)) return dy > 0 ? -1 : 1;
    return dx >= 0 ? 1 : -1;
}

// The initializers are positional, so each row must keep the field order of MotionDescriptor. The
// primary rows bend to side p, the two secondary ones to -p, and the direct ones have side 0,
// which cancels their sideways terms. Arc factors grow with the length of the move: turnArc runs
// from 0.9 for short moves to 1.2 for long ones.
std::array<MotionDescriptor, 10> descriptors(const MotionMetrics& metrics, int p) {
    double L = metrics.longness;
    double turnArc = 0.9 + 0.3 * L, brakeArc = 0.74 + 0.24 * L, orbitArc = 0.82 + 0.26 * L;
    // id, family, side, startReach, endReach, startLine, endLine, startHeading, endHeading,
    // startNormal, endNormal, startGuideBias, endGuideBias, startFlow, endFlow, flowShift, arcScale, scoreBias
    return {{
        {"direct-tight", "direct", 0, 0.9, 0.86, 1.12, 1.04, 0.18, 0.2, 0.02, 0.02, 0, 0, 0.02, 0.02, -0.02, 0.16, 18},
        {"direct-soft", "direct", 0, 0.98, 0.94, 1.04, 0.96, 0.22, 0.28, 0.04, 0.08, 0, 0.04, 0.04, 0.08, 0.02, 0.24, 24},
        {"turn-primary-tight", "turn", p, 1.26, 1.3, -0.24, -0.04, 1.5, 1.18, 0.46, 0.08, 0.3, 0.16, -0.3, 0.2, -0.08,
         turnArc, 40},
        {"turn-primary-wide", "turn", p, 1.3, 1.36, -0.28, -0.1, 1.54, 1.24, 0.58, 0.12, 0.34, 0.2, -0.34, 0.24, 0.06,
         turnArc * 1.06, 46},
        {"brake-primary-tight", "brake", p, 0.92, 1.42, 0.5, -0.2, 0.7, 1.52, 0.16, 0.2, 0.1, 0.26, 0.1, 0.32, -0.04,
         brakeArc, 44},
        {"brake-primary-wide", "brake", p, 0.98, 1.5, 0.44, -0.26, 0.74, 1.62, 0.22, 0.26, 0.12, 0.32, 0.14, 0.38, 0.04,
         brakeArc * 1.04, 50},
        {"orbit-primary-tight", "orbit", p, 0.9, 0.98, 0.72, 0.76, 0.3, 0.22, 0.9, 0.82, 0.16, 0.06, 0.26, 0.12, -0.06,
         orbitArc, 54},
        {"orbit-primary-wide", "orbit", p, 0.94, 1.02, 0.68, 0.82, 0.28, 0.22, 1.02, 0.94, 0.18, 0.08, 0.3, 0.16, 0.06,
         orbitArc * 1.06, 60},
        {"turn-secondary", "turn", -p, 1.18, 1.26, -0.18, 0.02, 1.32, 1.08, 0.34, 0.06, 0.22, 0.14, -0.2, 0.14, 0.02,
         turnArc * 0.92, 88},
        {"brake-secondary", "brake", -p, 0.9, 1.34, 0.52, -0.16, 0.62, 1.4, 0.12, 0.18, 0.08, 0.2, 0.1, 0.28, -0.02,
         brakeArc * 0.92, 96},
    }};
}

// Adds up penalties, so lower is better. Heading misses at both ends, detour, turning and the
// row's own scoreBias count for all shapes; the family terms then make a shape dearer where the
// headings do not call for it. A path of length 600 over a distance of 500 pays 180 * 0.2 = 36 for
// its detour.
double scoreCandidate(const CursorMotionMeasurement& m, const CursorMotionPath& path, const MotionDescriptor& d,
                      const MotionScoringContext& context) {
    std::string_view family = d.family;
    // Tangents are taken slightly inside the path, at 4 % and 96 %, so they reflect how the curve
    // really sets off and arrives, not just its end handles.
    Point startTangent = normalized(path.sample(0.04).tangent);
    Point endTangent = normalized(path.sample(0.96).tangent);
    double thetaStart = context.startMisalignment();
    double thetaEnd = context.endMisalignment();
    double startMiss = std::fabs(angleBetween(startTangent, context.startForward));
    double endMiss = std::fabs(angleBetween(endTangent, context.endForward));
    double distance = context.metrics.distance;

    double w = 150 * startMiss + 120 * endMiss + 180 * std::max(m.length / std::max(distance, 1.0) - 1, 0.0) +
               d.scoreBias + 90 * m.angleChangeEnergy + 85 * m.maxAngleChange + (d.side != 0 ? 12 : 10) * m.totalTurn;
    // A straight shape is dear when the cursor points away from the target; a bent one is dear
    // when the headings already line up. Bending to the side that is not preferred costs at least
    // 200 * 0.45 = 90.
    if (d.side == 0) {
        w += 130 * thetaStart + 30 * thetaEnd;
    } else {
        w += 90 * context.directness();
        if (d.side != context.preferredSide) w += 200 * std::max(thetaStart, 0.45);
    }
    if (family == "turn") w += 55 * (1 - thetaStart);
    if (family == "brake") w += 40 * (1 - thetaEnd);
    if (family == "orbit") w += 70 * context.directness();
    if (family == "direct") w += 80 * std::max(thetaStart - 0.12, 0.0);
    // Raises the score outside the bounds; chooseBestCandidate also filters on the flag itself
    // before it compares scores.
    if (!m.staysInBounds) w += 90;
    return w;
}

}  // namespace

// Normalizes the headings just as makeCandidates does, so both arrive at the same side for the
// same move.
int preferredTurnSide(Point start, Point end, Point startForward, Point endForward) {
    return preferredSide(MotionMetrics(start, end), normalized(startForward), normalized(endForward));
}

std::vector<CursorMotionCandidate> makeCandidates(Point start, Point end, const std::optional<Rect>& bounds,
                                                  Point startForward, Point endForward) {
    MotionMetrics metrics(start, end);
    Point f1 = normalized(startForward), f2 = normalized(endForward);
    int p = preferredSide(metrics, f1, f2);
    MotionScoringContext context{metrics, f1, f2, p};
    double d = metrics.distance, L = metrics.longness;
    Point u = metrics.direction, n = metrics.normal;

    std::vector<CursorMotionCandidate> candidates;
    candidates.reserve(10);
    for (const MotionDescriptor& D : descriptors(metrics, p)) {
        // A small shift between the two handles, in the range ±0.09 of the distance. A flowShift
        // of -0.02 at distance 500 gives 500 * (0.62 - 0.5) * 0.18 = 10.8.
        double flow = d * (std::clamp(D.flowShift + 0.64, 0.0, 1.0) - 0.5) * 0.18;
        // The sideways reach of the bend, at least 20 but capped at 0.96 of the distance; the cap
        // is applied last and wins on short moves. At distance 500 an arcScale of 0.16 yields
        // about 12.6 and is raised to 20, while at distance 10 the result is 9.6.
        double arc = std::min(std::max((0.68 + 0.56 * L) * 0.1552 * d * D.arcScale, 20.0), 0.96 * d);
        Point offset = (D.side * arc) * n;
        // The guide blends heading, line of travel and normal into one direction. A negative line
        // weight, as in the turn rows, pushes the handle away from the target so the curve swings
        // round first.
        Point startGuide = normalized(D.startHeadingWeight * f1 + D.startLineWeight * u + (D.startGuideNormalBias * D.side) * n);
        Point endGuide = normalized(D.endHeadingWeight * f2 + D.endLineWeight * u + (D.endGuideNormalBias * D.side) * n);
        // The floor of 12 keeps both handles from collapsing onto the end points on short moves.
        double startReach = std::max(flow * D.startFlowWeight + 0.2624 * d * D.startReachScale, 12.0);
        double endReach = std::max(0.1596 * d * D.endReachScale - flow * D.endFlowWeight, 12.0);
        Point control1 = start + startReach * startGuide + D.startNormalScale * offset;
        // Subtracting the guide puts the handle behind the end point, so that the curve arrives
        // travelling roughly along endGuide.
        Point control2 = end - endReach * endGuide + D.endNormalScale * offset;

        CursorMotionCandidate candidate;
        candidate.identifier = D.id;
        // The family is a C string; going through string_view compares its characters and not the
        // pointers.
        candidate.kind = std::string_view(D.family) == "direct" ? CursorMotionKind::base : CursorMotionKind::arched;
        candidate.side = D.side;
        candidate.path.start = start;
        candidate.path.end = end;
        candidate.path.startControl = control1;
        candidate.path.endControl = control2;
        candidate.path.segments = {{end, control1, control2}};
        // Here curveScale is a length derived from the arc, unlike in CursorMotionPath::bent,
        // where it is a plain factor. The floor of 0.12 keeps it above zero for the direct shapes
        // too.
        candidate.path.curveScale =
            arc * std::max({0.12, std::fabs(D.startNormalScale), std::fabs(D.endNormalScale)});
        // Measuring needs the finished segments, and scoring needs the measurement, so this order
        // matters.
        candidate.measurement = candidate.path.measure(bounds, 0.01, 24);
        candidate.score = scoreCandidate(candidate.measurement, candidate.path, D, context);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::optional<CursorMotionCandidate> chooseBestCandidate(const std::vector<CursorMotionCandidate>& candidates) {
    // A first pass finds out whether anything stays in bounds; only then may the second pass drop
    // the ones that leave.
    bool anyInBounds = std::any_of(candidates.begin(), candidates.end(),
                                   [](const auto& c) { return c.measurement.staysInBounds; });
    const CursorMotionCandidate* best = nullptr;
    for (const auto& candidate : candidates) {
        if (anyInBounds && !candidate.measurement.staysInBounds) continue;
        // The tie-break on the identifier makes the choice independent of the order of the list.
        if (!best || candidate.score < best->score ||
            (candidate.score == best->score && candidate.identifier < best->identifier)) {
            best = &candidate;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace HeadingDrivenCursorMotionModel
}  // namespace tactory::cursor
