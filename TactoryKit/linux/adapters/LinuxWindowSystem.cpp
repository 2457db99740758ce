#include "LinuxWindowSystem.h"

#include "X11OverlayWindows.h"
#include "X11WindowOrigins.h"
#include "X11WindowServer.h"

namespace tactory {

std::unique_ptr<WindowSystem> makeLinuxWindowSystem(const LinuxSession& session) {
    return std::make_unique<X11WindowServer>(session.display, session.displayProblem());
}

std::unique_ptr<OverlayWindows> makeLinuxOverlayWindows(const LinuxSession& session) {
    return std::make_unique<X11OverlayWindows>(session.display, session.displayProblem());
}

WindowOriginsOpener linuxWindowOrigins(const LinuxSession& session) {
    if (!session.display || session.display->empty()) return {};
    return [display = *session.display]() -> std::unique_ptr<WindowOrigins> { return X11WindowOrigins::open(display); };
}

}  // namespace tactory
