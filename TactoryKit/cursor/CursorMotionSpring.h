#pragma once

// The damped spring that carries the cursor along its path: progress x runs from 0 to 1, and the
// time the spring takes to come close enough to 1 fixes how long a move lasts (about 1.43 s).

namespace tactory::cursor {

struct CursorMotionSpringConfiguration {
    double response = 1.4;
    double dampingFraction = 0.9;
    double stiffness = 20.142049798141546;  // (2π / response)²
    double damping = 8.078381109230897;     // 4π · dampingFraction / response
    double timeStep = 1.0 / 240;
    double completionValue = 1.0;
    double completionTolerance = 0.01;

    static const CursorMotionSpringConfiguration official;
};

// One spring's state, advanced in fixed steps with the half-step velocity scheme.
struct CursorMotionSpringState {
    double position = 0;
    double velocity = 0;
    double acceleration = 0;
    double time = 0;  // simulated seconds

    // Steps until the simulated time reaches `until`; a lag of more than 1 s is dropped to 1/60 s.
    void advance(const CursorMotionSpringConfiguration& configuration, double until);
    bool isSettled(const CursorMotionSpringConfiguration& configuration) const;
};

namespace CursorMotionProgressAnimator {
// The simulated time at which the spring, stepped frame by frame from rest at 0, first reaches its
// completion value within the tolerance; 1.43 s when it never does within 4096 frames.
double closeEnoughTime(const CursorMotionSpringConfiguration& configuration);
}  // namespace CursorMotionProgressAnimator

namespace OfficialCursorMotionModel {
// closeEnoughTime of the official spring, computed once.
double closeEnoughTime();
}  // namespace OfficialCursorMotionModel

}  // namespace tactory::cursor
