#pragma once

// The window system of the Linux desktop as the backend's adapters use it: the seam's window server
// (window list, displays, capture) and the desktop's top-level windows with their owners, the
// active window and activation. The X11 window system implements it (X11WindowServer); the adapters
// (LinuxWorkspace, LinuxInputEvents) see only this interface, so another window system can sit
// beside X11.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace tactory {

// One top-level window as the window manager (or, without one, the window system itself) sees it.
struct ClientWindow {
    uint32_t windowID = 0;
    pid_t pid = 0;  // from the window (_NET_WM_PID), else from the window system's record of its client; 0 when unknown
    int64_t layer = 0;
    Rect bounds;            // visible bounds in screen coordinates, client-side shadows left out
    bool isViewable = false;
    bool isHidden = false;  // iconified, or marked hidden by the window manager
    bool isOverrideRedirect = false;
    std::optional<std::string> title;
    std::optional<std::string> wmClassInstance;
    std::optional<std::string> wmClassName;
    std::optional<std::string> gtkApplicationID;
};

class WindowSystem : public WindowServer {
public:
    // Whether the display can be used now, connecting again when the connection broke.
    virtual bool isConnected() = 0;
    // Why the display cannot be used now; empty when it can.
    virtual std::string displayProblem() = 0;
    virtual bool hasWindowManager() = 0;
    // Every top-level window of every app, front to back, hidden ones included.
    virtual std::vector<ClientWindow> clientWindows() = 0;
    // The window with the input focus (the window manager's active window when there is one).
    virtual std::optional<uint32_t> activeWindow() = 0;
    // Raises, shows and focuses a window: through the window manager when there is one.
    virtual bool activateWindow(uint32_t windowID) = 0;
};

}  // namespace tactory
