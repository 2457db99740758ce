#pragma once

// Where the parts of the user's desktop session are: the X display and its authority, the session
// bus and the accessibility bus. Each is taken from the environment when it is there, otherwise
// found the way the desktop publishes it, so that a host which starts Tactory with a stripped
// environment still reaches the user's desktop:
//   session bus        DBUS_SESSION_BUS_ADDRESS, else the per-user socket $XDG_RUNTIME_DIR/bus
//                      (XDG_RUNTIME_DIR, else /run/user/<uid>)
//   accessibility bus  AT_SPI_BUS_ADDRESS, else the session bus's org.a11y.Bus service, else the
//                      AT_SPI_BUS property of the display's root window
//   display            DISPLAY, else the systemd user environment's DISPLAY, else the local X
//                      display whose AT_SPI_BUS names the session's accessibility bus
//   X authority        XAUTHORITY, else the systemd user environment's, else the display
//                      manager's $XDG_RUNTIME_DIR/gdm/Xauthority
// Found once per process; what was found but not passed is put into the process environment, so
// the apps Tactory launches and the libraries it uses see the same desktop.

#include <optional>
#include <string>

#include "WaylandSessionDetection.h"

namespace tactory {

struct LinuxSession {
    std::optional<std::string> display;
    std::optional<std::string> xAuthority;  // absent: the X library's default (~/.Xauthority)
    std::optional<std::string> sessionBusAddress;
    std::optional<std::string> accessibilityBusAddress;
    std::optional<std::string> runtimeDirectory;
    // The Wayland display and its compositor, when the session runs one (WaylandSessionDetection).
    std::optional<WaylandSession> wayland;

    // Where each part came from: the variable's name, or the place it was found.
    std::string displaySource;
    std::string sessionBusSource;
    std::string accessibilityBusSource;

    // Why a part that is named could not be reached (empty when it could, or when it is not named).
    std::string displayError;
    std::string sessionBusError;

    // Empty when every part was found; otherwise which part is missing and how to fix it.
    std::string problem() const;
    // The same, with the display's part as the caller found it now.
    std::string problem(const std::string& displayProblemNow) const;
    // Whether windows are listed and captured through the Wayland compositor, not X11: a wlroots
    // session whose IPC socket was found (Xwayland's windows are in its list too).
    bool usesWaylandWindowSystem() const;
    // The problem of the window system the session uses: the X display's, or on a Wayland session
    // whose compositor Tactory cannot list windows of, which family it is and what still works.
    std::string windowSystemProblem() const;
    // What the Wayland session's compositor needs granted, what is in place and what is lost on it;
    // empty on X11.
    std::string waylandSummary() const;
    // The problem of the display alone, of the session bus alone, of the accessibility bus alone.
    std::string displayProblem() const;
    std::string sessionBusProblem() const;
    std::string accessibilityBusProblem() const;

    static const LinuxSession& current();
    // Finds the parts afresh (tests; `current()` does this once and exports what it found).
    static LinuxSession discover();
    // Sets DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS and XDG_RUNTIME_DIR to
    // the parts found, where the variable is not set already.
    void exportToEnvironment() const;
};

}  // namespace tactory
