#pragma once

// Plane vectors for the cursor's motion and drawing: points used as vectors, with the few
// operations the motion model needs.

#include <cmath>
#include <numbers>

#include "Geometry.h"

namespace tactory::cursor {

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }
inline Point operator/(Point a, double k) { return {a.x / k, a.y / k}; }

inline double length(Point a) { return std::hypot(a.x, a.y); }
inline double distance(Point a, Point b) { return length(b - a); }
// The vector divided by its length, with a floor of 0.001 on the length (a zero vector stays zero).
inline Point normalized(Point a) { return a / std::max(length(a), 0.001); }

// The signed angle from a to b, in [-π, π].
inline double angleBetween(Point a, Point b) { return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y); }

// An angle brought into [-π, π] by whole turns.
inline double wrapAngle(double angle) {
    if (!std::isfinite(angle)) return 0;
    constexpr double turn = 2 * std::numbers::pi;
    angle = std::fmod(angle, turn);
    if (angle > std::numbers::pi) angle -= turn;
    if (angle < -std::numbers::pi) angle += turn;
    return angle;
}

// The rectangle grown by `amount` on every side.
inline Rect grown(const Rect& rect, double amount) {
    Rect r = rect.standardized();
    return {{r.minX() - amount, r.minY() - amount}, {r.width() + 2 * amount, r.height() + 2 * amount}};
}

}  // namespace tactory::cursor
