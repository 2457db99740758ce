#pragma once

// A region of the screen captured through wlroots' screencopy protocol: what is on the output now,
// windows over the region included. One Wayland connection per capture, so that a compositor that
// restarted is found again.

#include <chrono>
#include <optional>
#include <string>

#include "Geometry.h"
#include "Platform.h"

namespace tactory {

class WlrScreencopy {
public:
    explicit WlrScreencopy(std::string waylandDisplay) : display_(std::move(waylandDisplay)) {}

    // Whether the compositor offers screencopy (asked once, then remembered while it answers).
    bool available();
    // The region, in global logical coordinates, of the output that holds its centre; absent, with
    // `error()` saying why, when it cannot be captured in `timeout`.
    std::optional<RGBAImage> capture(const Rect& region, std::chrono::milliseconds timeout);
    const std::string& error() const { return error_; }

private:
    std::string display_;
    std::string error_;
    std::optional<bool> available_;
};

// Converts rows of 32-bit wl_shm pixels (ARGB8888 or XRGB8888, little-endian; ABGR8888 or
// XBGR8888) into RGBA, turning the rows over when `yInvert`; absent for another format or a buffer
// smaller than `stride` × `height`.
std::optional<RGBAImage> waylandShmToRGBA(const uint8_t* pixels, size_t length, uint32_t format, int width,
                                          int height, int stride, bool yInvert);

}  // namespace tactory
