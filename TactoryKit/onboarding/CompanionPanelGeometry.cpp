/*
 * Computes where the panel docks and how it flies there, without keeping state. Window-list
 * rectangles are flipped to bottom-left coordinates first, and the settings window is chosen from
 * the flipped bounds. Its estimated content track and the visible screen then give the panel's
 * origin. The spring turns elapsed time into progress, which curvedFrame() turns into a frame.
 * Mixing flipped and unflipped rectangles would misplace the panel vertically.
 */
#include "CompanionPanelGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tactory {
namespace {

// Falls back to the first display when none is marked primary; null only for an empty list.
const DisplayInfo* primaryDisplay(const std::vector<DisplayInfo>& displays) {
    for (const auto& display : displays) {
        if (display.isPrimary) return &display;
    }
    return displays.empty() ? nullptr : &displays.front();
}

// Whole-number areas make windows that differ by a fraction of a point tie, and a non-finite area
// counts as 0.
double truncatedArea(const Rect& rect) {
    double area = std::trunc(rect.width() * rect.height());
    return std::isfinite(area) ? area : 0;
}

}  // namespace

bool isSystemSettingsIdentifier(const std::optional<std::string>& identifier) {
    static const char* const identifiers[] = {"com.apple.systempreferences", "org.gnome.Settings",
                                              "gnome-control-center",        "org.kde.systemsettings",
                                              "systemsettings",              "xfce-settings-manager"};
    if (!identifier) return false;
    return std::any_of(std::begin(identifiers), std::end(identifiers), [&](const char* id) { return *identifier == id; });
}

Rect bottomLeftRect(const Rect& bounds, const std::vector<DisplayInfo>& displays) {
    const DisplayInfo* primary = primaryDisplay(displays);
    if (!primary) return bounds;
    Rect standard = bounds.standardized();
    // With a primary display 1080 high at y 0, a window at top-left y 100 and 600 high has its
    // bottom at 700, so its new y is 380.
    return {{standard.minX(), primary->frame.maxY() - standard.maxY()}, standard.size};
}

Rect topLeftRect(const Rect& frame, const std::vector<DisplayInfo>& displays) {
    // The flip is its own inverse.
    return bottomLeftRect(frame, displays);
}

std::optional<SystemSettingsWindowContext> systemSettingsWindowContext(const std::vector<RunningApp>& runningApps,
                                                                       const std::vector<WindowInfo>& windows,
                                                                       const std::vector<DisplayInfo>& displays) {
    auto settings = std::find_if(runningApps.begin(), runningApps.end(),
                                 [](const RunningApp& app) { return isSystemSettingsIdentifier(app.bundleIdentifier); });
    if (settings == runningApps.end()) return std::nullopt;
    std::optional<SystemSettingsWindowContext> best;
    double bestArea = 0;
    for (const auto& window : windows) {
        if (window.ownerPID != settings->pid || window.layer != 0) continue;
        Rect bounds = bottomLeftRect(window.bounds, displays);
        double area = truncatedArea(bounds);
        // The strict comparison keeps the first of equal windows, and the test for no best yet
        // lets even a window of area 0 be chosen.
        if (!best || area > bestArea) {
            best = SystemSettingsWindowContext{bounds, window.windowID};
            bestArea = area;
        }
    }
    return best;
}

Rect systemSettingsContentTrackRect(const Rect& window) {
    // A window 800 wide gets a sidebar of 232, so the track starts 258 from its left edge and is
    // 514 wide. In a very narrow window x stops 29 short of the right edge, which leaves a width
    // of 1.
    double sidebar = std::clamp(window.width() * 0.29, 214.0, 272.0);
    double x = std::min(window.minX() + sidebar + 26, window.maxX() - 28 - 1);
    double width = std::max(x + 1, window.maxX() - 28) - x;
    return {{x, window.minY()}, {width, window.height()}};
}

std::optional<Rect> targetVisibleScreenFrame(const Rect& window, const std::vector<DisplayInfo>& displays) {
    for (const auto& display : displays) {
        Rect visible = bottomLeftRect(display.visibleFrame, displays);
        if (visible.intersects(window)) return visible;
    }
    return std::nullopt;
}

Point preferredPanelOrigin(Size size, const Rect& window, const std::vector<DisplayInfo>& displays) {
    Rect track = systemSettingsContentTrackRect(window);
    Rect visible = targetVisibleScreenFrame(window, displays).value_or(window);
    double low = visible.minX() + 16, high = visible.maxX() - size.width - 16;
    double x = low;
    // For that 800-point window at x 100, the track's centre is 615 and a 530-point panel starts
    // at 350. On a screen too narrow for both margins, the left margin wins.
    if (low <= high) x = std::min(std::max(low, track.center().x - size.width * 0.5), high);
    double y = std::max(window.minY() - size.height + 6, visible.minY() + 12);
    return {x, y};
}

double launchSpringProgress(double seconds, double response) {
    double omega = 2 * std::numbers::pi / response;
    double t = std::max(0.0, seconds);
    // With response 0.72, after 0.72 seconds omega * t is 2π and progress is about 0.986; it
    // approaches 1 without overshooting.
    double progress = 1 - std::exp(-omega * t) * (1 + omega * t);
    return std::clamp(progress, 0.0, 1.0);
}

Rect curvedFrame(const Rect& from, const Rect& to, double progress) {
    Point a{from.center().x, from.center().y}, b{to.center().x, to.center().y};
    double distance = std::hypot(b.x - a.x, b.y - a.y);
    // The control point lies above the higher centre. For level centres 500 apart it is 90 up, and
    // the curve peaks 45 up at progress 0.5.
    Point control{(a.x + b.x) / 2, std::max(a.y, b.y) + std::clamp(0.18 * distance, 44.0, 140.0)};
    double p = progress, q = 1 - progress;
    Point centre{q * q * a.x + 2 * q * p * control.x + p * p * b.x, q * q * a.y + 2 * q * p * control.y + p * p * b.y};
    Size size{from.width() + (to.width() - from.width()) * p, from.height() + (to.height() - from.height()) * p};
    return {{centre.x - size.width / 2, centre.y - size.height / 2}, size};
}

}  // namespace tactory
