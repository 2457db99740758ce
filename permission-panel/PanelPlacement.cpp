/*
 * Calculates the panel's position and stacking from a snapshot of windows and screens, without
 * calling the window system. chooseSettingsWindow picks the window that placePanel takes as input.
 * In the result, an unset origin means the panel stays where it is, and the order "leave" means
 * its stacking is untouched.
 */
#include "PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

constexpr double sidebarFraction = 0.29;
constexpr double sidebarMin = 214, sidebarMax = 272;
constexpr double trackLeading = 26, trackTrailing = 28;
constexpr double edgeMargin = 16, bottomMargin = 12, overlap = 6;

// The grace-period fallback: bottom centre of the main screen, when there is one.
PanelPlacement graceFallback(const PanelPlacementInput& input) {
    PanelPlacement placement;
    // A panel already on screen gets neither an origin nor an order, so it does not jump during
    // the grace period.
    if (input.panelVisible) return placement;
    if (input.mainScreen) {
        const PanelRect& visible = input.mainScreen->visibleFrame;
        placement.originX = visible.midX() - panelWidth / 2;
        placement.originY = visible.minY() + bottomMargin;
    }
    placement.order = PanelPlacement::Order::orderFront;
    return placement;
}

double truncatedArea(const PanelRect& rect) {
    // Dropping the fraction turns sizes that differ by less than a point of area into ties, which
    // the first listed window wins. An infinite or NaN area counts as 0.
    double area = std::trunc(rect.width * rect.height);
    return std::isfinite(area) ? area : 0;
}

}  // namespace

PanelRect bottomLeftRect(const PanelRect& bounds, double primaryScreenHeight) {
    // With a primary height of 1080, a window at y 100 and 600 high ends at 700 and gets y 380.
    // The same formula undoes itself, as topLeftY shows.
    return {bounds.x, primaryScreenHeight - bounds.maxY(), bounds.width, bounds.height};
}

double topLeftY(const PanelRect& rect, double primaryScreenHeight) { return primaryScreenHeight - rect.maxY(); }

std::optional<SettingsWindow> chooseSettingsWindow(const std::vector<SettingsWindowCandidate>& candidates) {
    std::optional<SettingsWindow> best;
    double bestArea = 0;
    for (const auto& candidate : candidates) {
        if (candidate.layer != 0) continue;
        double area = truncatedArea(candidate.bounds);
        if (!best || area > bestArea) {
            best = SettingsWindow{candidate.windowNumber, candidate.bounds};
            bestArea = area;
        }
    }
    return best;
}

PanelPlacement placePanel(const PanelPlacementInput& input) {
    PanelPlacement placement;
    if (!input.settingsWindow) {
        if (input.inGrace) return graceFallback(input);
        placement.order = PanelPlacement::Order::orderOut;
        return placement;
    }
    if (!input.inGrace && !input.settingsFrontmost) {
        placement.order = PanelPlacement::Order::orderOut;
        return placement;
    }
    const PanelRect& bounds = input.settingsWindow->bounds;
    std::optional<PanelRect> visible;
    for (const auto& screen : input.screens) {
        // The first overlapping screen in list order wins, even if a later one shows more of the
        // window.
        if (screen.visibleFrame.intersects(bounds)) {
            visible = screen.visibleFrame;
            break;
        }
    }
    if (!visible && input.mainScreen) visible = input.mainScreen->visibleFrame;
    if (!visible) return graceFallback(input);

    // A window at x 0 and 800 wide has a sidebar of 232, a track from 258 to 772 and its middle at
    // 515, so the panel starts at 250 if the screen has room.
    double sidebar = std::clamp(bounds.width * sidebarFraction, sidebarMin, sidebarMax);
    // In a very narrow window the track start is held one point before its end, so the track never
    // turns inside out.
    double trackX = std::min(bounds.minX() + sidebar + trackLeading, bounds.maxX() - trackTrailing - 1);
    double trackMid = (trackX + std::max(trackX + 1, bounds.maxX() - trackTrailing)) / 2;
    // The right limit is applied last, so on a screen too narrow for both margins the right one is
    // kept.
    placement.originX = std::min(visible->maxX() - panelWidth - edgeMargin,
                                 std::max(trackMid - panelWidth / 2, visible->minX() + edgeMargin));
    // The panel's top overlaps the window's lower edge by 6: a window bottom at 300 gives 197.
    // Near the screen's bottom the margin lifts it further over the window.
    placement.originY = std::max(bounds.minY() - panelHeight + overlap, visible->minY() + bottomMargin);
    // During grace with another app in front, a visible panel is moved but not restacked.
    if (input.settingsFrontmost) {
        placement.order = PanelPlacement::Order::orderAboveSettingsWindow;
        placement.orderedWindowNumber = input.settingsWindow->windowNumber;
    } else if (!input.panelVisible) {
        placement.order = PanelPlacement::Order::orderFront;
    }
    return placement;
}

std::string panelInstruction(const std::string& title, const std::string& pane) {
    return "将 " + title + (pane == "ScreenCapture" ? " 拖到上方以允许屏幕录制" : " 拖到上方以允许辅助功能");
}

}  // namespace corvane
