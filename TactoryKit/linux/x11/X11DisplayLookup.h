#pragma once

// Finding the user's X display when no DISPLAY was passed: the accessibility bus launcher writes
// the address of its bus into the AT_SPI_BUS property of its display's root window, so the display
// whose property names the session's accessibility bus is the session's display.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tactory {

// The local X displays (":0", ":5" ...) that listen on this machine, from the sockets in
// /tmp/.X11-unix and the abstract sockets of the same names; in display-number order.
std::vector<std::string> localX11Displays();

// The AT_SPI_BUS property of the display's root window.
std::optional<std::string> rootWindowAccessibilityBus(Display* display);

// The first of `displays` whose AT_SPI_BUS is `accessibilityBusAddress`. Every display is opened
// and closed again; a server that does not answer costs at most `timeoutMilliseconds` in all.
std::optional<std::string> displayPublishingAccessibilityBus(const std::vector<std::string>& displays,
                                                             const std::string& accessibilityBusAddress,
                                                             int timeoutMilliseconds = 3000);

}  // namespace tactory
