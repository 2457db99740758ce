/*
 * Advances two coupled springs in fixed steps and turns the result into one frame's drawing
 * values. The position spring chases the target; its velocity sets the angle that the rotation
 * spring then follows. State carries over between calls through the optional, and positions have y
 * upwards while the angles and offsets handed to drawing have y downwards.
 */
#include "CursorVisualDynamics.h"

#include <algorithm>
#include <cmath>

#include "CursorGeometry.h"

namespace tactory::cursor {

const CursorVisualDynamicsConfiguration CursorVisualDynamicsConfiguration::officialInspired{};

CursorVisualRenderState advanceVisualDynamics(std::optional<CursorVisualDynamicsState>& state, Point target,
                                              double a, double now, const CursorVisualDynamicsConfiguration& c) {
    // Non-finite input is replaced before it touches the state, because a NaN stored there would
    // persist through later frames.
    if (!std::isfinite(now)) now = state ? state->time : 0;
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = state ? state->position : Point{};
    if (!std::isfinite(a)) a = 0;
    if (!state) state = CursorVisualDynamicsState{now, target, {}, {}, 0, 0, 0};
    CursorVisualDynamicsState& s = *state;
    if (now - s.time > 1) s.time = now - 1.0 / 60;

    double h = c.timeStep;
    double speed = length(s.velocity);
    // When now is not later than the stored time nothing is stepped, and the frame is drawn from
    // the state as it stands.
    while (s.time < now) {
        s.velocity = s.velocity + (h / 2) * s.acceleration;
        s.position = s.position + h * s.velocity;
        s.acceleration = c.positionStiffness * (target - s.position) - c.positionDamping * s.velocity;
        s.velocity = s.velocity + (h / 2) * s.acceleration;
        speed = length(s.velocity);
        double desired = 0;
        if (speed > c.headingSpeedThreshold) {
            // Negating y turns the velocity into a y-down heading. Moving up and to the left at
            // equal speeds gives -3π/4, which equals the default base heading and so asks for no
            // rotation. Below the threshold the pointer returns to 0.
            desired = wrapAngle(std::atan2(-s.velocity.y, s.velocity.x) - c.renderBaseHeading);
        }
        s.angularVelocity += h / 2 * s.angularAcceleration;
        s.angle = wrapAngle(s.angle + h * s.angularVelocity);
        // The wrapped error makes the pointer turn the shorter way round.
        double error = wrapAngle(desired - s.angle);
        s.angularAcceleration = c.rotationStiffness * error - c.rotationDamping * s.angularVelocity;
        s.angularVelocity += h / 2 * s.angularAcceleration;
        s.time += h;
    }

    // The direction of travel with y downwards; nearly at rest it is undefined, so the resting
    // heading plus the wobble stands in.
    Point d = speed > 0.001 ? Point{s.velocity.x, -s.velocity.y} / speed
                            : Point{std::cos(c.renderBaseHeading + a), std::sin(c.renderBaseHeading + a)};
    Point side{-d.y, d.x};
    // The caps limit the lean: lateral reaches 1.4 at about 23 rad/s, along reaches 2.4 and
    // fogAlong 9 at a speed of 2000.
    double lateral = std::clamp(0.06 * s.angularVelocity, -1.4, 1.4);
    double along = std::min(2.4, 0.0012 * speed);
    double fogAlong = std::min(9.0, 0.0045 * speed);

    CursorVisualRenderState render;
    render.tipPosition = s.position;
    // Only the wobble is limited; the spring's own angle may take any value in the full turn.
    render.rotation = wrapAngle(std::clamp(a, -c.idleAngleLimit, c.idleAngleLimit) + s.angle);
    // The minus sign makes the body trail behind the direction of travel; the fog trails further.
    render.cursorBodyOffset = lateral * side - along * d;
    render.fogOffset = (0.6 * lateral) * side - fogAlong * d;
    render.fogOpacity = std::min(0.12 + 6e-05 * speed, 0.34);
    render.fogScale = 1 + std::min(0.22, 0.00012 * speed);
    return render;
}

}  // namespace tactory::cursor
