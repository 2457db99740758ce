/*
 * Keeps a list of overlay records and a log of the changes made to them, both guarded by one
 * mutex. An overlay's id is its one-based position in the list; records are appended and not
 * removed, so an id stays valid as long as this object. Setters look up the record, alter it and
 * log through note, while an unknown id changes nothing. Readers receive copies.
 */
#include "SimOverlayWindows.h"

#include <algorithm>
#include <cmath>

#include "SimServices.h"

namespace tactory::sim {

// Overlay numbers sit far above the desktop file's window numbers.
namespace {
constexpr uint32_t firstOverlayNumber = 0x7f000001;
}

std::optional<uint32_t> SimOverlayWindows::create(Size size) {
    {
        // The inner scope releases the desktop lock before mutex_ is taken. A desktop without
        // displays uses up no id and logs nothing.
        std::lock_guard desktopLock(desktop_.mutex);
        if (desktop_.displays.empty()) return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    overlays_.push_back(Overlay{size, {}, std::nullopt, 1, false, std::nullopt, 0});
    // The size after the append is the id: the first overlay is 1 and sits at index 0.
    uint32_t id = static_cast<uint32_t>(overlays_.size());
    note(id, "create");
    return id;
}

bool SimOverlayWindows::supportsTranslucency() {
    std::lock_guard lock(mutex_);
    return translucency_;
}

void SimOverlayWindows::setSupportsTranslucency(bool value) {
    std::lock_guard lock(mutex_);
    translucency_ = value;
}

// The lock is declared in the calling method's own scope, so it is held until that method returns.
// Id 0 is refused first because id - 1 would wrap around.
#define SIM_OVERLAY_OR_RETURN(id, ...)                               \
    std::lock_guard lock(mutex_);                                    \
    if ((id) == 0 || (id) > overlays_.size()) return __VA_ARGS__;    \
    [[maybe_unused]] Overlay& entry = overlays_[(id) - 1]

void SimOverlayWindows::setImage(uint32_t id, const ARGBImage& image) {
    SIM_OVERLAY_OR_RETURN(id);
    entry.image = image;
    ++entry.imageCount;
    note(id, "image");
}

void SimOverlayWindows::setOrigin(uint32_t id, Point topLeft) {
    SIM_OVERLAY_OR_RETURN(id);
    // Setting the same origin again is not logged, whereas the image, opacity, order and hide
    // calls log repeats too.
    if (entry.origin == topLeft) return;
    entry.origin = topLeft;
    note(id, "origin");
}

void SimOverlayWindows::setOpacity(uint32_t id, double opacity) {
    SIM_OVERLAY_OR_RETURN(id);
    // NaN would pass through clamp, so a non-finite value becomes 1 first; 1.5 ends as 1 and -0.2
    // as 0.
    entry.opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    note(id, "opacity");
}

void SimOverlayWindows::orderAbove(uint32_t id, std::optional<uint32_t> windowID) {
    SIM_OVERLAY_OR_RETURN(id);
    entry.visible = true;
    entry.above = windowID;
    note(id, "order");
}

void SimOverlayWindows::hide(uint32_t id) {
    SIM_OVERLAY_OR_RETURN(id);
    entry.visible = false;
    note(id, "hide");
}

bool SimOverlayWindows::isVisible(uint32_t id) {
    SIM_OVERLAY_OR_RETURN(id, false);
    return entry.visible;
}

uint32_t SimOverlayWindows::windowNumber(uint32_t id) {
    SIM_OVERLAY_OR_RETURN(id, 0);
    return firstOverlayNumber + id - 1;
}

#undef SIM_OVERLAY_OR_RETURN

bool SimOverlayWindows::isWindowOnScreen(uint32_t windowID) {
    auto windows = SimWindowServer(desktop_).onScreenWindows();
    if (!windows) return false;
    for (const auto& window : *windows) {
        if (window.windowID == windowID) return true;
    }
    return false;
}

std::optional<SimOverlayWindows::Overlay> SimOverlayWindows::overlay(uint32_t id) const {
    std::lock_guard lock(mutex_);
    if (id == 0 || id > overlays_.size()) return std::nullopt;
    return overlays_[id - 1];
}

std::vector<SimOverlayWindows::Change> SimOverlayWindows::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void SimOverlayWindows::note(uint32_t id, const char* what) {
    // The caller must already hold mutex_, which is not recursive, so locking it here would
    // deadlock.
    changes_.push_back({desktop_.virtualSeconds(), id, what});
}

}  // namespace tactory::sim
