/*
 * Integrates a damped spring pulled towards 1 and derives from it how long a cursor move lasts.
 * closeEnoughTime starts a fresh spring at rest and advances it until isSettled holds.
 */
#include "CursorMotionSpring.h"

#include <cmath>

namespace tactory::cursor {

const CursorMotionSpringConfiguration CursorMotionSpringConfiguration::official{};

void CursorMotionSpringState::advance(const CursorMotionSpringConfiguration& c, double until) {
    if (!std::isfinite(until)) return;
    // Drops a long lag instead of simulating it: from time 0 to 5 only the last 1/60 s is stepped,
    // about four steps of 1/240.
    if (until - time > 1) time = until - 1.0 / 60;
    double h = c.timeStep > 0 ? c.timeStep : 1.0 / 240;
    while (time < until) {
        // The order matters: the position uses the half-step velocity, and the new acceleration
        // drives the second half. Whole steps may carry time slightly past until.
        velocity += h / 2 * acceleration;
        position += h * velocity;
        acceleration = c.stiffness * (1 - position) - c.damping * velocity;
        time += h;
        velocity += h / 2 * acceleration;
    }
}

bool CursorMotionSpringState::isSettled(const CursorMotionSpringConfiguration& c) const {
    // With the default configuration this holds for positions from 1.0 to 1.01, so approaching
    // from below is not enough.
    return position >= c.completionValue && std::fabs(1 - position) <= c.completionTolerance;
}

double CursorMotionProgressAnimator::closeEnoughTime(const CursorMotionSpringConfiguration& configuration) {
    CursorMotionSpringState spring;
    double h = configuration.timeStep > 0 ? configuration.timeStep : 1.0 / 240;
    for (int frame = 1; frame <= 4096; ++frame) {
        // The target time moves by one step per frame, which keeps the lag rule in advance from
        // applying at the default step.
        spring.advance(configuration, frame * h);
        if (spring.isSettled(configuration)) return spring.time;
    }
    return 1.43;
}

double OfficialCursorMotionModel::closeEnoughTime() {
    static const double value = CursorMotionProgressAnimator::closeEnoughTime(CursorMotionSpringConfiguration::official);
    return value;
}

}  // namespace tactory::cursor
