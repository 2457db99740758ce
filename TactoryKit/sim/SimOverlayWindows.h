#pragma once

// The overlay windows of the simulated desktop: a stack of this process's own windows above the
// apps' windows. Nothing is drawn; each overlay keeps what a real one would show (its place, its
// image, its opacity, the window it sits above) and every change is kept with its time on the
// virtual clock, so tests can read what the user would have seen and when.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace tactory::sim {

class Desktop;

class SimOverlayWindows final : public OverlayWindows {
public:
    explicit SimOverlayWindows(Desktop& desktop) : desktop_(desktop) {}

    std::optional<uint32_t> create(Size size) override;
    bool supportsTranslucency() override;
    void setImage(uint32_t overlay, const ARGBImage& image) override;
    void setOrigin(uint32_t overlay, Point topLeft) override;
    void setOpacity(uint32_t overlay, double opacity) override;
    void orderAbove(uint32_t overlay, std::optional<uint32_t> windowID) override;
    void hide(uint32_t overlay) override;
    bool isVisible(uint32_t overlay) override;
    uint32_t windowNumber(uint32_t overlay) override;
    bool isWindowOnScreen(uint32_t windowID) override;

    struct Overlay {
        Size size;
        Point origin;  // top-left, global points
        std::optional<ARGBImage> image;
        double opacity = 1;
        bool visible = false;
        std::optional<uint32_t> above;  // the window it is ordered above; none: above everything
        int imageCount = 0;             // images set so far
    };
    struct Change {
        double time;  // seconds on the virtual clock
        uint32_t overlay;
        std::string what;  // "create", "image", "origin", "opacity", "order", "hide"
    };
    std::optional<Overlay> overlay(uint32_t id) const;
    std::vector<Change> changes() const;
    // A desktop without a compositing manager, for tests of the shaped fallback.
    void setSupportsTranslucency(bool value);

private:
    void note(uint32_t overlay, const char* what);
    Desktop& desktop_;
    mutable std::mutex mutex_;
    std::vector<Overlay> overlays_;
    std::vector<Change> changes_;
    bool translucency_ = true;
};

}  // namespace tactory::sim
