#pragma once

// Which Wayland compositor the session runs, found from what the session publishes: WAYLAND_DISPLAY
// names the display socket (relative to XDG_RUNTIME_DIR unless absolute); the compositor's family is
// taken from its own IPC socket (SWAYSOCK, or sway's socket in the runtime directory), then from
// XDG_CURRENT_DESKTOP, then from the names the compositor owns on the session bus. The families
// differ in how windows are listed and captured and in what the user grants once.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tactory {

enum class WaylandFamily {
    gnome,    // mutter / gnome-shell
    kde,      // KWin
    wlroots,  // sway and the other wlroots compositors
    other,
};

// "GNOME", "KDE", "wlroots", "an unknown compositor": the family as the texts name it.
std::string waylandFamilyName(WaylandFamily family);

struct WaylandSession {
    std::string display;     // WAYLAND_DISPLAY as given
    std::string socketPath;  // the display socket's path
    WaylandFamily family = WaylandFamily::other;
    std::string familySource;  // where the family was read: the variable, socket or bus name
    std::optional<std::string> swaySocket;  // sway's IPC socket, when there is one
};

// What the detection reads of the machine, passed in so that tests give their own.
struct WaylandProbes {
    std::function<std::optional<std::string>(const std::string& name)> environment;
    std::function<bool(const std::string& path)> isSocket;
    // The names of the entries of a directory; empty when it cannot be read.
    std::function<std::vector<std::string>(const std::string& directory)> entries;
    // Whether a name is owned on the session bus; may be empty when there is no bus.
    std::function<bool(const std::string& name)> busNameOwned;
    unsigned uid = 0;
};

// The session's Wayland display and compositor; absent when WAYLAND_DISPLAY is not set or names
// no socket.
std::optional<WaylandSession> detectWaylandSession(const WaylandProbes& probes);

// The probes of this process: its environment, the file system, this user's uid (no bus).
WaylandProbes systemWaylandProbes();

}  // namespace tactory
