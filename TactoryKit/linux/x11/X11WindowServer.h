#pragma once

// Windows and displays of an X11 display: the window list with and without a window manager,
// layers from the window type, displays from RandR, activation; capture is X11WindowCapture's.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"
#include "WindowSystem.h"
#include "X11Connection.h"

typedef struct _XDisplay Display;

namespace tactory {

class X11WindowCapture;

// The layer of a window from its _NET_WM_WINDOW_TYPE atoms' names (first known one wins), its
// _NET_WM_STATE_ABOVE and whether it bypasses the window manager.
int64_t x11WindowLayer(const std::vector<std::string>& windowTypes, bool isAbove, bool isOverrideRedirect);

class X11WindowServer final : public WindowSystem {
public:
    // Connects to the session's display; without one (`displayName` absent) every call answers
    // `missingProblem`. A connection that breaks makes the calls that need it fail with what
    // happened, and the next call connects again.
    X11WindowServer(std::optional<std::string> displayName, std::string missingProblem);
    ~X11WindowServer() override;
    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    std::optional<std::vector<WindowInfo>> onScreenWindows() override;
    std::vector<DisplayInfo> displays() override;
    bool canCaptureScreen() override;
    std::optional<RGBAImage> captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                           std::chrono::milliseconds timeout) override;

    bool isConnected() override;
    std::string displayProblem() override;
    bool hasWindowManager() override;
    std::vector<ClientWindow> clientWindows() override;
    std::optional<uint32_t> activeWindow() override;
    bool activateWindow(uint32_t windowID) override;

private:
    struct Atoms;
    // The connection for the call (the caller holds the lock), with the state made on it; nullptr
    // when there is none.
    Display* connect();
    Display* requireDisplay();
    std::vector<ClientWindow> listWindows(bool includeHidden);
    // A window's description: its requests are sent first, for many windows at once, and their
    // replies read after. `failed` is set when the window went away in between.
    struct DescriptionRequests;
    DescriptionRequests requestDescription(uint32_t window);
    std::optional<ClientWindow> describe(uint32_t window, DescriptionRequests& requests, bool isOverrideRedirect,
                                            bool& failed);

    std::recursive_mutex mutex_;
    Display* display_ = nullptr;  // the connection of the call in progress
    uint64_t generation_ = 0;     // the connection `atoms_` and `capture_` were made on
    std::unique_ptr<Atoms> atoms_;
    std::unique_ptr<X11WindowCapture> capture_;
    X11Connection connection_;  // last, so that it closes while `capture_` can still free its part
};

}  // namespace tactory
