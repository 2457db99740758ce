#pragma once

// Points, sizes and rectangles in global screen points: origin at the top-left corner of the
// primary display, y growing downwards. Everything above and below the seam uses this space.

#include <algorithm>
#include <cmath>

namespace tactory {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {(minX() + maxX()) / 2, (minY() + maxY()) / 2}; }
    bool isEmpty() const { return width() == 0 || height() == 0; }

    // A rectangle with non-negative width and height covering the same area.
    Rect standardized() const { return {{minX(), minY()}, {width(), height()}}; }

    // True when the two rectangles share interior area (touching edges do not count).
    bool intersects(const Rect& other) const {
        if (isEmpty() || other.isEmpty()) return false;
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() && other.minY() < maxY();
    }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A text range of an accessibility value: location and length in characters (Unicode code points).
struct TextRange {
    long long location = 0;
    long long length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace tactory
