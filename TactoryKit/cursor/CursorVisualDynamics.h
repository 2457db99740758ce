#pragma once

// The springs that make the drawn cursor follow its target: the tip chases the point it is given,
// and the pointer turns towards its direction of travel, leaning and stretching with speed. One step
// of simulated time is 1/240 s; a lag of more than a second is dropped.

#include <optional>

#include "Geometry.h"

namespace tactory::cursor {

struct CursorVisualDynamicsState {
    double time = 0;  // media time of the last step, seconds
    Point position;
    Point velocity;
    Point acceleration;
    double angle = 0;
    double angularVelocity = 0;
    double angularAcceleration = 0;
};

// What one frame draws.
struct CursorVisualRenderState {
    Point tipPosition;
    double rotation = 0;
    Point cursorBodyOffset;
    Point fogOffset;
    double fogOpacity = 0.12;
    double fogScale = 1;
};

struct CursorVisualDynamicsConfiguration {
    double positionStiffness = 1218.4696791468346;  // (2π / 0.18)²
    double positionDamping = 53.05800926062762;     // 4π · 0.76 / 0.18
    double rotationStiffness = 685.3891945200944;   // (2π / 0.24)²
    double rotationDamping = 42.93509959906051;     // 4π · 0.82 / 0.24
    double timeStep = 1.0 / 240;
    double headingSpeedThreshold = 14;  // points per second
    double idleAngleLimit = 0.26;
    double renderBaseHeading = -2.356194490192345;  // −3π/4, the glyph's neutral heading

    static const CursorVisualDynamicsConfiguration officialInspired;
};

// Advances `state` (started at `target` at rest when absent) to `now`, pulled towards `target`,
// with the idle wobble `idleAngleOffset`, and returns what to draw.
CursorVisualRenderState advanceVisualDynamics(std::optional<CursorVisualDynamicsState>& state, Point target,
                                              double idleAngleOffset, double now,
                                              const CursorVisualDynamicsConfiguration& configuration =
                                                  CursorVisualDynamicsConfiguration::officialInspired);

}  // namespace tactory::cursor
