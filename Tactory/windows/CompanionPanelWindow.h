#pragma once

// The companion panel's window: a floating, non-activating GTK 3 window with an arrow, the drag
// instruction, the app's tile (dragged into the settings app's permission list, it carries the app
// bundle's file URI) and a back button.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "CompanionPanel.h"

namespace tactory::windows {

class CompanionPanelWindow final : public CompanionPanelSurface {
public:
    // `appName` is the tile's title (the located bundle's name). `toTopLeft` turns the controller's bottom-left frames into the
    // X server's top-left points. `bundleURL` finds the app bundle the tile's drag carries.
    CompanionPanelWindow(std::string appName, std::function<void()> onBack, std::function<Rect(const Rect&)> toTopLeft,
                         std::function<std::optional<std::string>()> bundleURL);
    ~CompanionPanelWindow() override;
    CompanionPanelWindow(const CompanionPanelWindow&) = delete;
    CompanionPanelWindow& operator=(const CompanionPanelWindow&) = delete;

    void setInstruction(const std::string& text) override;
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    void setAlpha(double alpha) override;
    bool isVisible() const override;
    void orderAbove(uint32_t windowNumber) override;
    void orderOut() override;

    GtkWidget* window() const { return window_; }

private:
    std::string appName_;
    std::function<void()> onBack_;
    std::function<Rect(const Rect&)> toTopLeft_;
    std::function<std::optional<std::string>()> bundleURL_;
    GtkWidget* window_ = nullptr;
    GtkWidget* instruction_ = nullptr;
    Rect frame_{{0, 0}, companionPanelSize};
};

}  // namespace tactory::windows
