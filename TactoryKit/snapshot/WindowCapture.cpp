#include "WindowCapture.h"

#include <algorithm>
#include <cmath>

#include "TextUtilities.h"

namespace tactory {
namespace {

// Compared with width times height of the bounds: a 200 × 100 window just qualifies, a 199 × 100
// one (19900) does not.
constexpr int64_t minimumPreferredArea = 20000;
// Captures longer than this on a side are requested at a proportionally smaller size: the picture
// is shrunk to 1280 pixels anyway, and an absurd frame from the window list must not turn into an
// absurd allocation.
constexpr double maximumCaptureSide = 8192;

struct PixelSize {
    int width;
    int height;
};

// Scales the bounds to pixels and keeps both sides within 1 to 8192. For example, 5000 × 1000 at
// scale 2 gives 10000 × 2000, which shrinks by 0.8192 to 8192 × 1638.4 and is rounded up to 8192 ×
// 1639.
PixelSize capturePixels(double scale, const Rect& bounds) {
    double width = scale * bounds.width();
    double height = scale * bounds.height();
    // Must come before the casts below, since converting NaN or infinity to int is undefined.
    if (!std::isfinite(width) || !std::isfinite(height)) return {1, 1};
    double longer = std::max(width, height);
    if (longer > maximumCaptureSide) {
        width *= maximumCaptureSide / longer;
        height *= maximumCaptureSide / longer;
    }
    // Rounding up keeps a partly covered last pixel. The cap follows the rounding, so a side that
    // lands a hair above 8192 cannot become 8193; zero and negative sides become 1.
    auto side = [](double pixels) { return pixels >= 1 ? static_cast<int>(std::min(std::ceil(pixels), maximumCaptureSide)) : 1; };
    return {side(width), side(height)};
}

}  // namespace

std::vector<WindowCaptureCandidate> windowCaptureCandidates(const std::vector<WindowInfo>& windows, pid_t pid) {
    std::vector<WindowCaptureCandidate> candidates;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& window = windows[i];
        if (window.ownerPID != pid) continue;
        WindowCaptureCandidate candidate;
        candidate.windowID = window.windowID;
        candidate.layer = window.layer;
        candidate.bounds = window.bounds;
        candidate.title = window.title;
        candidate.area = saturatingTruncatedInt64(window.bounds.size.width * window.bounds.size.height);
        // Counts the windows of other processes too, so indexes may have gaps (0, 2, 5); they
        // serve for ordering only.
        candidate.frontToBackIndex = static_cast<int64_t>(i);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::optional<WindowCaptureCandidate> preferredWindowCaptureCandidate(
    const std::vector<WindowCaptureCandidate>& candidates, const std::optional<std::string>& titleHint) {
    std::vector<WindowCaptureCandidate> standard;
    for (const auto& candidate : candidates) {
        if (candidate.layer == 0 && candidate.area >= minimumPreferredArea) standard.push_back(candidate);
    }
    // The choices below rely on front() being the front-most window, whatever order the caller
    // passed.
    std::stable_sort(standard.begin(), standard.end(), [](const auto& a, const auto& b) {
        return a.frontToBackIndex < b.frontToBackIndex;
    });
    if (standard.empty()) {
        if (candidates.empty()) return std::nullopt;
        // Small windows and windows of other layers compete here by area alone. The stable sort
        // lets the earlier candidate win a tie.
        auto all = candidates;
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.area > b.area; });
        return all.front();
    }
    if (titleHint && !titleHint->empty()) {
        // The title must match exactly, including case, and an untitled window never matches. With
        // duplicate titles the front-most one is found.
        auto match = std::find_if(standard.begin(), standard.end(),
                                  [&](const auto& candidate) { return candidate.title == titleHint; });
        if (match == standard.end() || match->windowID == standard.front().windowID) return standard.front();
        // A front-most window that covers the titled one is what the user sees.
        if (standard.front().bounds.intersects(match->bounds)) return standard.front();
        return *match;
    }
    return standard.front();
}

double WindowCapture::bestEffortScaleFactor(WindowServer& windows, const Rect& bounds) {
    auto displays = windows.displays();
    // The first intersecting display in list order wins, not the one with the largest overlap, so
    // a window across two displays takes the scale of whichever is listed first.
    for (const auto& display : displays) {
        if (display.frame.intersects(bounds)) return display.scale;
    }
    for (const auto& display : displays) {
        if (display.isPrimary) return display.scale;
    }
    return 1.0;
}

std::optional<RGBAImage> WindowCapture::captureImage(WindowServer& windows, uint32_t windowID, const Rect& bounds) {
    double scale = bestEffortScaleFactor(windows, bounds);
    // Written as a negated comparison so that NaN is replaced too, along with zero and negative
    // scales.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    auto size = capturePixels(scale, bounds);
    auto image = windows.captureWindow(windowID, size.width, size.height, captureTimeout);
    // The picture must hold exactly four entries per pixel, so 100 × 50 needs 20000. The sign
    // checks come first because a negative side would turn into a huge size_t, and the sides are
    // widened before multiplying to avoid int overflow.
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4) {
        return std::nullopt;
    }
    return image;
}

std::optional<WindowCapture> WindowCapture::resolve(WindowServer& windows, pid_t pid,
                                                    const std::optional<std::string>& titleHint, bool withImage) {
    auto onScreen = windows.onScreenWindows();
    if (!onScreen) return std::nullopt;
    auto best = preferredWindowCaptureCandidate(windowCaptureCandidates(*onScreen, pid), titleHint);
    if (!best) return std::nullopt;
    WindowCapture capture;
    capture.windowID = best->windowID;
    capture.layer = best->layer;
    capture.bounds = best->bounds;
    if (withImage) {
        capture.image = captureImage(windows, best->windowID, best->bounds);
        capture.note = windows.captureNote(best->windowID);
    }
    return capture;
}

}  // namespace tactory
