/*
 * Pins down how the cursor's path is chosen and timed. From two points and two headings
 * makeCandidates builds ten scored curves, and chooseBestCandidate picks one by bounds, score and
 * identifier. The spring test fixes the time a move takes to settle, and the path test checks the
 * sampling and measuring, including the bounds flag that the choice reads.
 */
#include "CursorMotionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CursorGeometry.h"
#include "CursorMotionSpring.h"

namespace tactory::cursor {
namespace {

using namespace HeadingDrivenCursorMotionModel;

// The overlay's headings: the cursor leaves along its current pointing direction and arrives along
// the neutral one, −3π/4 measured with y pointing down.
constexpr double neutralHeading = -3 * std::numbers::pi / 4;
// The paths live in a space with y upwards, so the angle changes sign. Since sin(-a) = -sin(a),
// both constants are the same vector, about (-0.707, 0.707): up and to the left.
const Point neutralStartForward{std::cos(-neutralHeading), std::sin(-neutralHeading)};
const Point neutralEndForward{std::cos(neutralHeading), -std::sin(neutralHeading)};

TEST(CursorMotionSpring, OfficialSpringSettlesAtFrame342) {
    const auto& official = CursorMotionSpringConfiguration::official;
    // For unit mass, a response of 1.4 s and a damping fraction of 0.9 give a stiffness of (2π /
    // 1.4)² ≈ 20.14 and a damping of 2 * 0.9 * 2π / 1.4 ≈ 8.08.
    EXPECT_DOUBLE_EQ(official.stiffness, std::pow(2 * std::numbers::pi / 1.4, 2));
    EXPECT_DOUBLE_EQ(official.damping, 4 * std::numbers::pi * 0.9 / 1.4);
    EXPECT_NEAR(OfficialCursorMotionModel::closeEnoughTime(), 1.4291667, 1e-6);
    EXPECT_NEAR(OfficialCursorMotionModel::closeEnoughTime() * 240, 343, 1e-6);  // the 342nd frame's last step

    CursorMotionSpringConfiguration never = official;
    // With a negative tolerance the result is the fixed limit 1.43 and not a whole number of 1/240
    // s steps: 1.43 * 240 = 343.2.
    never.completionTolerance = -1;
    EXPECT_EQ(CursorMotionProgressAnimator::closeEnoughTime(never), 1.43);
}

// The first six cases form pairs mirrored in y, and the side flips with them. In the last three
// both headings lie along the travel and give no turn, so the direction of travel alone decides.
TEST(CursorMotionModel, PreferredSideFollowsTheHeadings) {
    struct Case {
        Point start, end, startForward, endForward;
        int side;
    } cases[] = {
        {{0, 0}, {100, 0}, {1, 0}, {0, 1}, -1},    // arrival turned left of the travel: bend right
        {{0, 0}, {100, 0}, {1, 0}, {0, -1}, 1},
        {{0, 0}, {100, 0}, {0, 1}, {1, 0}, -1},    // leaving to the left of the line
        {{0, 0}, {100, 0}, {0, -1}, {1, 0}, 1},
        {{0, 0}, {10, 100}, {10, 100}, {10, 100}, -1},  // steep and upwards, aligned headings
        {{0, 0}, {10, -100}, {10, -100}, {10, -100}, 1},
        {{0, 0}, {-100, 10}, {-100, 10}, {-100, 10}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preferredTurnSide(c.start, c.end, c.startForward, c.endForward), c.side)
            << c.end.x << "," << c.end.y;
    }
}

TEST(CursorMotionModel, TenCandidatesInTableOrder) {
    auto candidates = makeCandidates({100, 100}, {600, 400}, Rect{{0, 0}, {1440, 900}}, neutralStartForward,
                                     neutralEndForward);
    std::vector<std::string> ids;
    for (const auto& c : candidates) ids.push_back(c.identifier);
    // The order matters beyond this check, since other assertions here address candidates by
    // index.
    EXPECT_EQ(ids, (std::vector<std::string>{"direct-tight", "direct-soft", "turn-primary-tight", "turn-primary-wide",
                                             "brake-primary-tight", "brake-primary-wide", "orbit-primary-tight",
                                             "orbit-primary-wide", "turn-secondary", "brake-secondary"}));
    for (const auto& c : candidates) {
        EXPECT_EQ(c.kind, c.identifier.starts_with("direct") ? CursorMotionKind::base : CursorMotionKind::arched);
        // Has to stop the test on failure, because the control point of the first segment is read
        // below.
        ASSERT_EQ(c.path.segments.size(), 1u);
        EXPECT_EQ(c.path.start, (Point{100, 100}));
        EXPECT_EQ(c.path.end, (Point{600, 400}));
        EXPECT_EQ(c.path.startControl, c.path.segments[0].control1);
        EXPECT_FALSE(c.path.arc || c.path.arcIn || c.path.arcOut || c.tableAScale || c.tableBScale);
        EXPECT_TRUE(std::isfinite(c.score));
    }
    EXPECT_EQ(candidates[0].side, 0);
    // Index 8 is turn-secondary and index 2 turn-primary-tight: the secondary turn bends to the
    // opposite side, while a direct path has side 0.
    EXPECT_EQ(candidates[8].side, -candidates[2].side);
}

// The best path for moves between screen points, with the headings the overlay uses, checked
// against an independent evaluation of the same recipe.
TEST(CursorMotionModel, ChosenCandidates) {
    struct Case {
        Point start, end;
        const char* chosen;
        double score;
    } cases[] = {
#include "CursorMotionChoices.inc"
    };
    Rect screen{{0, 0}, {1440, 900}};
    for (const auto& c : cases) {
        auto best = chooseBestCandidate(makeCandidates(c.start, c.end, screen, neutralStartForward, neutralEndForward));
        ASSERT_TRUE(best);
        EXPECT_EQ(best->identifier, c.chosen) << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y;
        // The score is compared along with the name, so a change in the recipe shows even where
        // the same candidate still wins.
        EXPECT_NEAR(best->score, c.score, 1e-6) << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y;
    }
}

TEST(CursorMotionModel, EqualStartAndEndStillChooses) {
    // With no distance to cover there is no direction of travel, and a division by the length
    // would give NaN. NaN compares false with everything, so such a score would upset the choice.
    auto candidates = makeCandidates({300, 300}, {300, 300}, std::nullopt, neutralStartForward, neutralEndForward);
    ASSERT_EQ(candidates.size(), 10u);
    for (const auto& c : candidates) EXPECT_TRUE(std::isfinite(c.score)) << c.identifier;
    EXPECT_TRUE(chooseBestCandidate(candidates));
}

TEST(CursorMotionModel, ChoiceKeepsToBoundsAndBreaksTiesByIdentifier) {
    EXPECT_EQ(chooseBestCandidate({}), std::nullopt);

    // Sets the fields the choice is tested on and leaves the path empty, so no geometry is
    // involved.
    auto candidate = [](std::string id, double score, bool inBounds) {
        CursorMotionCandidate c;
        c.identifier = std::move(id);
        c.score = score;
        c.measurement.staysInBounds = inBounds;
        return c;
    };
    // Equal scores of 50 fall back on the identifier: "brake" sorts before "turn", although it is
    // listed second.
    EXPECT_EQ(chooseBestCandidate({candidate("turn-primary-tight", 50, true), candidate("brake-primary-tight", 50, true)})
                  ->identifier,
              "brake-primary-tight");
    // Staying in bounds outranks the score: 80 inside beats 10 outside.
    EXPECT_EQ(chooseBestCandidate({candidate("direct-tight", 10, false), candidate("orbit-primary-wide", 80, true)})
                  ->identifier,
              "orbit-primary-wide");
    // When no candidate stays in bounds, all of them compete again and the lowest score wins, here
    // 20 against 30.
    EXPECT_EQ(chooseBestCandidate({candidate("direct-tight", 30, false), candidate("direct-soft", 20, false)})
                  ->identifier,
              "direct-soft");
}

TEST(CursorMotionModel, LeavingTheBoundsCosts90) {
    Point start{20, 20}, end{30, 700};
    auto inside = makeCandidates(start, end, std::nullopt, neutralStartForward, neutralEndForward);
    // The rectangle lies far from both points, so no candidate stays inside. Without bounds
    // nothing counts as leaving them, and the two lists differ by the penalty alone; the fixed
    // table order lets them be paired by index.
    auto outside = makeCandidates(start, end, Rect{{5000, 5000}, {10, 10}}, neutralStartForward, neutralEndForward);
    for (size_t i = 0; i < inside.size(); ++i) {
        EXPECT_FALSE(outside[i].measurement.staysInBounds);
        EXPECT_NEAR(outside[i].score - inside[i].score, 90, 1e-9) << inside[i].identifier;
    }
}

TEST(CursorMotionPath, SamplingAndMeasurement) {
    // A curve scale of 0 puts the control points on the chord at one and two thirds: 300 / 3 = 100
    // and 150 / 3 = 50.
    CursorMotionPath straight = CursorMotionPath::bent({0, 0}, {300, 150}, std::nullopt, 0);
    EXPECT_EQ(straight.segments[0].control1, (Point{100, 50}));
    EXPECT_EQ(straight.segments[0].control2, (Point{200, 100}));
    EXPECT_EQ(straight.curveScale, 0);
    auto middle = straight.sample(0.5);
    EXPECT_NEAR(middle.point.x, 150, 1e-9);
    EXPECT_NEAR(middle.point.y, 75, 1e-9);

    CursorMotionPath curved = CursorMotionPath::bent({0, 0}, {400, 0}, std::nullopt, 1);
    // Progress above 1 is held at the end of the path, point and tangent alike. A spring with a
    // damping fraction below 1 overshoots, so such values do occur.
    auto beyond = curved.sample(1.02);
    EXPECT_EQ(beyond.point, (Point{400, 0}));
    auto last = curved.sample(1);
    EXPECT_EQ(beyond.tangent, last.tangent);
    EXPECT_NEAR(length(last.tangent), 1, 1e-12);
    // Bulge: 0.22 of the distance (88, within 28 … 110) to the left of the travel.
    EXPECT_NEAR(curved.segments[0].control1.y, 88, 1e-9);
    EXPECT_NEAR(curved.segments[0].control2.y, 0.48 * 88, 1e-9);
    // An empty path answers with the origin and a unit tangent, so a caller gets a usable
    // direction instead of a zero vector.
    EXPECT_EQ(CursorMotionPath{}.sample(0.3).point, (Point{0, 0}));
    EXPECT_EQ(CursorMotionPath{}.sample(0.3).tangent, (Point{1, 0}));

    auto points = curved.sampledConstraintPoints(6);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points.back(), (Point{400, 0}));

    auto m = straight.measure(std::nullopt, 0.01, 24);
    EXPECT_NEAR(m.length, std::hypot(300, 150), 1e-9);
    EXPECT_NEAR(m.totalTurn, 0, 1e-9);
    EXPECT_TRUE(m.staysInBounds);
    EXPECT_TRUE(straight.measure(Rect{{20, 20}, {300, 150}}, 0.01, 24).staysInBounds);   // within the 20 margin
    // The start (0, 0) lies 21 points left of this rectangle, one more than the margin allows;
    // above it was exactly 20 away, which still counts as inside.
    EXPECT_FALSE(straight.measure(Rect{{21, 0}, {300, 150}}, 0.01, 24).staysInBounds);

    auto turning = curved.measure(std::nullopt, 0.01, 24);
    // The chord is 400 long, so a bent path has to measure more.
    EXPECT_GT(turning.length, 400);
    EXPECT_GT(turning.totalTurn, 0);
    EXPECT_GE(turning.totalTurn, turning.maxAngleChange);
}

}  // namespace
}  // namespace tactory::cursor
