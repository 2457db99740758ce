/*
 * Picks the classes that serve the session's windows: sway's when the session uses the Wayland
 * window system, X11's otherwise. Overlay windows are X11 ones in both cases.
 */
#include "LinuxWindowSystem.h"

#include "SwayWindowSystem.h"
#include "X11OverlayWindows.h"
#include "X11WindowOrigins.h"
#include "X11WindowServer.h"

namespace tactory {

std::unique_ptr<WindowSystem> makeLinuxWindowSystem(const LinuxSession& session) {
    if (session.usesWaylandWindowSystem()) {
        return std::make_unique<SwayWindowSystem>(*session.wayland->swaySocket, session.wayland->socketPath);
    }
    return std::make_unique<X11WindowServer>(session.display, session.windowSystemProblem());
}

std::unique_ptr<OverlayWindows> makeLinuxOverlayWindows(const LinuxSession& session) {
    return std::make_unique<X11OverlayWindows>(session.display, session.windowSystemProblem());
}

WindowOriginsOpener linuxWindowOrigins(const LinuxSession& session) {
    if (session.usesWaylandWindowSystem()) {
        // The socket path is copied into the opener, which may be called after the session object
        // is gone; the X11 opener copies its display name likewise.
        return [socket = *session.wayland->swaySocket]() -> std::unique_ptr<WindowOrigins> {
            return std::make_unique<SwayWindowOrigins>(socket);
        };
    }
    if (!session.display || session.display->empty()) return {};
    return [display = *session.display]() -> std::unique_ptr<WindowOrigins> { return X11WindowOrigins::open(display); };
}

}  // namespace tactory
