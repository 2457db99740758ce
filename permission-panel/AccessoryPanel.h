#pragma once

// The panel docked under the settings app's window: an arrow, the instruction, the tile to drag
// and a back button. It follows the settings window while that app is in front and stays out of
// sight otherwise, except for a short grace period after each show.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>

#include "PanelOptions.h"

namespace corvane {

class AccessoryPanelController {
public:
    AccessoryPanelController(Options options, std::function<void()> onBack);
    ~AccessoryPanelController();
    AccessoryPanelController(const AccessoryPanelController&) = delete;
    AccessoryPanelController& operator=(const AccessoryPanelController&) = delete;

    void show();
    void updatePane(const std::string& pane);
    void hide();
    std::string instruction() const;
    void updateVisibility();

    GtkWidget* panelWindow() const { return panel_; }

private:
    void createPanel();
    GtkWidget* makeContent();
    void stopTracking();

    Options options_;
    std::function<void()> onBack_;
    std::chrono::milliseconds trackingInterval_{150};
    std::chrono::milliseconds showGrace_{2500};
    GtkWidget* panel_ = nullptr;
    guint trackingTimer_ = 0;
    std::chrono::steady_clock::time_point shownAt_ = std::chrono::steady_clock::now();
    std::optional<uint64_t> orderedWindowNumber_;
};

}  // namespace corvane
