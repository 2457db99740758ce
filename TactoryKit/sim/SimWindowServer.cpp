// The window list, the displays and window capture of the simulated desktop. A capture paints the
// window's background, then the frame of every shown element in tree order (parents below their
// children), each in its colour from the file or one derived from its identity.

#include <algorithm>
#include <cmath>

#include "SimServices.h"

namespace tactory::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Larger captures are refused rather than allocated.
constexpr int64_t maximumCapturePixels = 64LL * 1024 * 1024;

// An FNV-1a hash over the bytes of the identity, relying on unsigned wraparound. The same identity
// gives the same colour in every run, which std::hash does not promise.
Colour derivedColour(const std::string& identity) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : identity) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Scales one byte of the hash into 48 to 208, avoiding very dark and very bright values: 0
    // gives 48, 128 gives 128 and 255 gives 208.
    auto component = [&](int shift) { return static_cast<uint8_t>(48 + ((hash >> shift) & 0xFF) * 160 / 255); };
    return Colour{component(0), component(8), component(16), 255};
}

// Rounds outwards, so an element thinner than a pixel still shows: x from 10.2 to 10.6 fills
// column 10. Clamping happens before the cast because converting an out-of-range double to int is
// undefined. A rectangle wholly outside collapses to nothing: -20 to -5 becomes 0 to 0. Pixels are
// overwritten, not blended.
void fill(RGBAImage& image, double x0, double y0, double x1, double y1, Colour colour) {
    int left = static_cast<int>(std::clamp(std::floor(x0), 0.0, static_cast<double>(image.width)));
    int top = static_cast<int>(std::clamp(std::floor(y0), 0.0, static_cast<double>(image.height)));
    int right = static_cast<int>(std::clamp(std::ceil(x1), 0.0, static_cast<double>(image.width)));
    int bottom = static_cast<int>(std::clamp(std::ceil(y1), 0.0, static_cast<double>(image.height)));
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = image.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(left)) * 4;
        for (int x = left; x < right; ++x, row += 4) {
            row[0] = colour.red;
            row[1] = colour.green;
            row[2] = colour.blue;
            row[3] = colour.alpha;
        }
    }
}

void paint(const Desktop& desktop, size_t appIndex, int index, const Rect& windowFrame, double scaleX, double scaleY,
           RGBAImage& image) {
    const App& app = desktop.apps[appIndex];
    const Node& node = app.nodes[static_cast<size_t>(index)];
    // Returning here leaves out the whole subtree, including children not marked hidden
    // themselves.
    if (node.hidden) return;
    // A node that fails this test paints nothing itself, but its children are still visited.
    if (node.frame && node.kind == NodeKind::element) {
        Rect frame = node.frame->standardized();
        Colour colour = node.colour.value_or(derivedColour(Desktop::identityOf(app.info.pid, node.id)));
        // Frames are in global points, so the window's origin is subtracted before scaling: x 110
        // in a window at 100 with scale 2 lands on pixel 20.
        fill(image, (frame.minX() - windowFrame.minX()) * scaleX, (frame.minY() - windowFrame.minY()) * scaleY,
             (frame.maxX() - windowFrame.minX()) * scaleX, (frame.maxY() - windowFrame.minY()) * scaleY, colour);
    }
    for (int kid : node.children) paint(desktop, appIndex, kid, windowFrame, scaleX, scaleY, image);
}

}  // namespace

std::optional<std::vector<WindowInfo>> SimWindowServer::onScreenWindows() {
    Lock lock(desktop_.mutex);
    // An unavailable list is reported as no value, distinct from an empty list, which means no
    // window is on screen.
    if (desktop_.windowListUnavailable) return std::nullopt;
    std::vector<WindowInfo> list;
    for (const auto& [appIndex, windowIndex] : desktop_.windowOrder) {
        if (!desktop_.isWindowOnScreen(appIndex, windowIndex)) continue;
        const App& app = desktop_.apps[appIndex];
        const Window& window = app.windows[windowIndex];
        WindowInfo info;
        info.windowID = window.number;
        info.ownerPID = app.info.pid;
        info.layer = window.layer;
        // A window whose node has no frame is still listed, with a default rectangle.
        info.bounds = app.nodes[static_cast<size_t>(window.node)].frame.value_or(Rect{});
        info.title = window.listTitle;
        info.ownerName = app.info.name;
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<DisplayInfo> SimWindowServer::displays() {
    Lock lock(desktop_.mutex);
    return desktop_.displays;
}

bool SimWindowServer::canCaptureScreen() {
    Lock lock(desktop_.mutex);
    return desktop_.screenCaptureAllowed;
}

// The timeout is ignored, as the image is painted at once under the lock.
std::optional<RGBAImage> SimWindowServer::captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                                        std::chrono::milliseconds) {
    Lock lock(desktop_.mutex);
    if (!desktop_.screenCaptureAllowed || pixelWidth <= 0 || pixelHeight <= 0) return std::nullopt;
    // Widening to 64 bits first keeps the product from overflowing int: 65536 by 65536 is refused,
    // while 8192 by 8192 is exactly the limit and passes.
    if (static_cast<int64_t>(pixelWidth) * pixelHeight > maximumCapturePixels) return std::nullopt;
    for (size_t appIndex = 0; appIndex < desktop_.apps.size(); ++appIndex) {
        const App& app = desktop_.apps[appIndex];
        for (const Window& window : app.windows) {
            if (window.number != windowID) continue;
            // The first window with this number settles the outcome; a refusal here does not
            // continue the search.
            if (!app.running || !window.open || window.captureFails) return std::nullopt;
            const Node& node = app.nodes[static_cast<size_t>(window.node)];
            Rect frame = node.frame.value_or(Rect{}).standardized();
            // The scales below divide by the frame's width and height, so an empty frame has to be
            // refused first.
            if (frame.isEmpty()) return std::nullopt;
            RGBAImage image;
            image.width = pixelWidth;
            image.height = pixelHeight;
            image.pixels.resize(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4);
            fill(image, 0, 0, pixelWidth, pixelHeight, window.background);
            // Each axis has its own scale in pixels per point: a frame 400 wide captured at 800
            // pixels gives 2. A request with other proportions than the frame stretches the
            // picture.
            paint(desktop_, appIndex, window.node, frame, pixelWidth / frame.width(), pixelHeight / frame.height(), image);
            return image;
        }
    }
    return std::nullopt;
}

}  // namespace tactory::sim
