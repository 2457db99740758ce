#pragma once

// Overlay windows on X11: override-redirect windows with a 32-bit ARGB visual and an empty input
// shape, so every click passes through to the window below and no window manager frames, focuses or
// confines them (they show on every workspace). Each is ordered just above the target's frame
// window (the target's ancestor among the root's children). With a compositing manager the image's
// alpha blends with what lies below; without one the window is cut to the image's opaque part.
//
// Used from the main thread only, on a connection of its own opened on first use. When that
// connection breaks, the next use opens a new one and makes the overlays again on it.

#include <optional>
#include <string>
#include <vector>

#include "Platform.h"
#include "X11Connection.h"

typedef struct _XDisplay Display;

namespace tactory {

class X11OverlayWindows final : public OverlayWindows {
public:
    // On the named display; without one (`displayName` absent) every call answers `missingProblem`.
    X11OverlayWindows(std::optional<std::string> displayName, std::string missingProblem);
    ~X11OverlayWindows() override;
    X11OverlayWindows(const X11OverlayWindows&) = delete;
    X11OverlayWindows& operator=(const X11OverlayWindows&) = delete;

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

private:
    struct Overlay {
        unsigned long window = 0;
        int width = 0, height = 0;
        bool visible = false;
        double opacity = 1;
        ARGBImage image;
        std::optional<bool> shaped;  // how the window is cut now; absent before the first image
    };
    // Whether the connection is there with a visual for overlays, making it (and the overlays'
    // windows) again after a break.
    bool open();
    bool prepare();
    bool makeWindow(Overlay& overlay);
    void freeResources();
    Overlay* find(uint32_t overlay);
    void upload(Overlay& overlay);
    // The window's ancestor among the root's children: its window manager frame, or itself.
    unsigned long topLevelAncestor(unsigned long window);
    void serveEvents();

    Display* display_ = nullptr;
    uint64_t generation_ = 0;  // the connection the visual and the windows were made on
    bool usable_ = false;
    void* visual_ = nullptr;
    unsigned long colormap_ = 0;
    void* gc_ = nullptr;
    unsigned long compositorSelection_ = 0;
    std::vector<Overlay> overlays_;
    X11Connection connection_;  // last, so that it closes before the overlays go
};

}  // namespace tactory
