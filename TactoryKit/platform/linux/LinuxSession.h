#pragma once

// Where the parts of the user's desktop session are: the X display, the session bus and the
// accessibility bus. Found from the environment and the running session, once per process.

#include <optional>
#include <string>

namespace tactory {

struct LinuxSession {
    std::optional<std::string> display;                  // from DISPLAY
    std::optional<std::string> sessionBusAddress;        // from DBUS_SESSION_BUS_ADDRESS
    std::optional<std::string> accessibilityBusAddress;  // from org.a11y.Bus, else the root window's AT_SPI_BUS

    // Empty when every part was found; otherwise which part is missing and how to fix it.
    std::string problem() const;

    static const LinuxSession& current();
};

}  // namespace tactory
