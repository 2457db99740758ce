#pragma once

// The window system of a wlroots session run by sway: windows, outputs, focus and activation come
// from sway's IPC tree; a window is captured from its output (screencopy), so what covers it is in
// the picture. Accessible extents of native Wayland apps count from their window, whose place on
// the screen this window list gives (SwayWindowOrigins).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SwayIpc.h"
#include "SwayTree.h"
#include "WindowOrigins.h"
#include "WindowSystem.h"

namespace tactory {

class WlrScreencopy;

// Where the accessible content of a window with `contentSize` starts, for a window whose xdg
// geometry is `window`: GTK 3 reports its whole buffer, client-side shadow included, which
// surrounds the geometry evenly; GTK 4 and Qt 5 report the geometry itself.
Point waylandContentOrigin(const Rect& window, Size contentSize);

class SwayWindowSystem final : public WindowSystem {
public:
    // `waylandDisplay` is the display socket the capture connects to.
    SwayWindowSystem(std::string swaySocket, std::string waylandDisplay);
    ~SwayWindowSystem() override;
    SwayWindowSystem(const SwayWindowSystem&) = delete;
    SwayWindowSystem& operator=(const SwayWindowSystem&) = delete;

    std::optional<std::vector<WindowInfo>> onScreenWindows() override;
    std::vector<DisplayInfo> displays() override;
    bool canCaptureScreen() override;
    std::optional<RGBAImage> captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                           std::chrono::milliseconds timeout) override;
    std::optional<std::string> captureNote(uint32_t windowID) override;

    bool isConnected() override;
    std::string displayProblem() override;
    bool hasWindowManager() override { return true; }
    std::vector<ClientWindow> clientWindows() override;
    std::optional<uint32_t> activeWindow() override;
    bool activateWindow(uint32_t windowID) override;

    // Every window of the tree, front to back; absent when sway does not answer.
    std::optional<std::vector<SwayWindow>> windows();

private:
    std::mutex mutex_;
    SwayIpc ipc_;
    std::string waylandDisplay_;
    std::string problem_;
    std::unique_ptr<WlrScreencopy> screencopy_;
};

class SwayWindowOrigins final : public WindowOrigins {
public:
    explicit SwayWindowOrigins(std::string swaySocket) : windows_(std::move(swaySocket), "") {}

    std::optional<Point> contentOrigin(pid_t pid, const std::string& title, Size contentSize) override;
    std::vector<pid_t> processesAt(Point point) override;
    bool lost() const override { return false; }
    bool extentsRelativeToWindow(pid_t pid) override;

private:
    SwayWindowSystem windows_;
};

}  // namespace tactory
