#pragma once

// Where the panel goes and whether it shows: under the settings window while the settings app is
// in front, or, for a grace period after each show, at the bottom of the main screen when there is
// no settings window yet. Rectangles here are in screen points with the origin at the bottom-left
// corner of the primary screen, y upwards; the window system's top-left bounds are flipped with
// the primary screen's height.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct PanelRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    // Overlapping with a positive area; rectangles that only touch do not intersect.
    bool intersects(const PanelRect& other) const {
        return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
    }
    bool operator==(const PanelRect&) const = default;
};

struct PanelScreen {
    PanelRect frame;
    PanelRect visibleFrame;
};

inline constexpr double panelWidth = 530;
inline constexpr double panelHeight = 109;

// Top-left window-system bounds to bottom-left points: y = primary height − bounds' bottom.
PanelRect bottomLeftRect(const PanelRect& topLeftBounds, double primaryScreenHeight);
// And back, for moving a window.
double topLeftY(const PanelRect& bottomLeftRect, double primaryScreenHeight);

struct SettingsWindowCandidate {
    uint64_t windowNumber = 0;
    int64_t layer = 0;
    PanelRect bounds;  // bottom-left
};

struct SettingsWindow {
    uint64_t windowNumber = 0;
    PanelRect bounds;
};

// The largest layer-0 window by truncated area; the first listed wins among equals.
std::optional<SettingsWindow> chooseSettingsWindow(const std::vector<SettingsWindowCandidate>& candidates);

struct PanelPlacementInput {
    std::optional<SettingsWindow> settingsWindow;
    bool settingsFrontmost = false;
    bool inGrace = false;
    bool panelVisible = false;
    std::vector<PanelScreen> screens;
    std::optional<PanelScreen> mainScreen;
};

struct PanelPlacement {
    enum class Order { leave, orderFront, orderAboveSettingsWindow, orderOut };
    Order order = Order::leave;
    std::optional<double> originX, originY;  // both or neither: a new origin for the panel
    std::optional<uint64_t> orderedWindowNumber;
    bool operator==(const PanelPlacement&) const = default;
};

PanelPlacement placePanel(const PanelPlacementInput& input);

// "将 " + title + the drag instruction for the pane.
std::string panelInstruction(const std::string& title, const std::string& pane);

}  // namespace corvane
