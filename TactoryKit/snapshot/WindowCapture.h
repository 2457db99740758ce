#pragma once

// Ties a snapshot to one on-screen window of the app: chooses it among the app's windows and
// captures its picture within a time bound.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Platform.h"

namespace tactory {

struct WindowCaptureCandidate {
    uint32_t windowID = 0;
    int64_t layer = 0;
    Rect bounds;
    std::optional<std::string> title;
    int64_t area = 0;              // width × height of the bounds, truncated
    int64_t frontToBackIndex = 0;  // position in the whole on-screen list, 0 = front-most
};

struct WindowCapture {
    uint32_t windowID = 0;
    int64_t layer = 0;
    Rect bounds;
    std::optional<RGBAImage> image;  // absent when capture failed, timed out or was not allowed
    std::optional<std::string> note;  // what the picture cannot show of the window (WindowServer::captureNote)

    // The longest a capture may take.
    static constexpr std::chrono::milliseconds captureTimeout{5000};

    // The app's preferred on-screen window and, unless `withImage` is false, its picture; absent
    // when the app has no on-screen window or the window list cannot be read.
    static std::optional<WindowCapture> resolve(WindowServer& windows, pid_t pid,
                                                const std::optional<std::string>& titleHint, bool withImage = true);
    // The window's picture at the display's backing scale.
    static std::optional<RGBAImage> captureImage(WindowServer& windows, uint32_t windowID, const Rect& bounds);
    // The backing scale of the first display the bounds intersect, else of the primary display, else 1.
    static double bestEffortScaleFactor(WindowServer& windows, const Rect& bounds);
};

// The app's on-screen windows as capture candidates, in list order.
std::vector<WindowCaptureCandidate> windowCaptureCandidates(const std::vector<WindowInfo>& windows, pid_t pid);
// The front-most standard window (layer 0, at least 20000 square points), preferring the window
// titled `titleHint` unless the front-most one covers it; without standard windows, the largest.
std::optional<WindowCaptureCandidate> preferredWindowCaptureCandidate(
    const std::vector<WindowCaptureCandidate>& candidates, const std::optional<std::string>& titleHint);

}  // namespace tactory
