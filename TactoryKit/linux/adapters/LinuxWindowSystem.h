#pragma once

// The window system of the session, chosen in this one place: sway's on a wlroots session whose IPC
// socket is found, else X11 on the session's display. The
// adapters above it see the window system through its interfaces (WindowSystem, WindowOrigins and
// the seam's OverlayWindows), so another window system can be chosen here beside X11.

#include <memory>

#include "LinuxSession.h"
#include "Platform.h"
#include "WindowOrigins.h"
#include "WindowSystem.h"

namespace tactory {

std::unique_ptr<WindowSystem> makeLinuxWindowSystem(const LinuxSession& session);
std::unique_ptr<OverlayWindows> makeLinuxOverlayWindows(const LinuxSession& session);
// Opens the window-origin lookups of the AT-SPI client; empty without a display.
WindowOriginsOpener linuxWindowOrigins(const LinuxSession& session);

}  // namespace tactory
