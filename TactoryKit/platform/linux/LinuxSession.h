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

    // Why a part that is named could not be reached (empty when it could, or when it is not named).
    std::string displayError;
    std::string sessionBusError;
    // Where the accessibility bus address came from: "AT_SPI_BUS_ADDRESS", "org.a11y.Bus" or "AT_SPI_BUS".
    std::string accessibilityBusSource;

    // Empty when every part was found; otherwise which part is missing and how to fix it.
    std::string problem() const;
    // The problem of the display alone, of the session bus alone, of the accessibility bus alone.
    std::string displayProblem() const;
    std::string sessionBusProblem() const;
    std::string accessibilityBusProblem() const;

    static const LinuxSession& current();
    // Finds the parts afresh from the environment (tests; `current()` does this once).
    static LinuxSession discover();
};

}  // namespace tactory
