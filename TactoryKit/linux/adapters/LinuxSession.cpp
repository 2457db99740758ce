/*
 * Finds the display, X authority, session bus, accessibility bus and Wayland compositor of the
 * user's session, and words what is missing as text for the user. discover() works in a fixed
 * order because later lookups lean on earlier ones: the runtime directory can lead to the session
 * bus, the session bus to the accessibility bus and the published variables, and the authority has
 * to be settled before the first X connection. current() runs it once, exports the result and
 * keeps it for the life of the process. The problem methods open no connection: they read the
 * fields discovery filled, so they describe the session as it was then, except for a display text
 * the caller passes in.
 */
#include "LinuxSession.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "SessionBusQueries.h"
#include "X11Connection.h"
#include "X11DisplayLookup.h"

namespace tactory {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    // An empty variable counts as unset, so DISPLAY="" lets the search go on to the next source.
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The same rule for the published variables: an absent name and an empty value both give nothing,
// which keeps the else-if chains in discover() moving.
std::optional<std::string> mapValue(const std::map<std::string, std::string>& values, const char* name) {
    auto found = values.find(name);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// Owned by this user and of the given file type (S_IFDIR, S_IFSOCK).
bool ownedByUser(const std::string& path, mode_t type) {
    // stat follows symbolic links, so the type and owner checked are those of the link's target. A
    // path that does not exist gives false.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type && status.st_uid == ::getuid();
}

// XDG_RUNTIME_DIR, else the standard per-user directory when it is this user's.
std::optional<std::string> findRuntimeDirectory() {
    // The variable is taken as it stands; only the guessed path, such as /run/user/1000 for uid
    // 1000, has to pass the ownership check.
    if (auto directory = environmentValue("XDG_RUNTIME_DIR")) return directory;
    std::string standard = "/run/user/" + std::to_string(::getuid());
    if (ownedByUser(standard, S_IFDIR)) return standard;
    return std::nullopt;
}

std::string socketAddress(const std::string& path) {
    // Commas, semicolons and equals signs separate the parts of a D-Bus address, so the path is
    // percent-encoded: a comma in it becomes %2C. GLib allocates the escaped text, which is copied
    // before it is freed.
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

bool displayOpens(const std::string& name) {
    Display* display = openX11Connection(name);
    if (!display) return false;
    closeX11Connection(display);
    return true;
}

}  // namespace

// A part that is not found leaves its field empty instead of ending the search. Even without
// exportToEnvironment() this can set XAUTHORITY in the process, because X connections are opened
// along the way.
LinuxSession LinuxSession::discover() {
    LinuxSession session;
    session.runtimeDirectory = findRuntimeDirectory();

    // An address from the environment wins without a look at its socket. The fallback must be a
    // socket owned by this user.
    if (auto address = environmentValue("DBUS_SESSION_BUS_ADDRESS")) {
        session.sessionBusAddress = address;
        session.sessionBusSource = "DBUS_SESSION_BUS_ADDRESS";
    } else if (session.runtimeDirectory && ownedByUser(*session.runtimeDirectory + "/bus", S_IFSOCK)) {
        session.sessionBusAddress = socketAddress(*session.runtimeDirectory + "/bus");
        session.sessionBusSource = *session.runtimeDirectory + "/bus";
    }

    std::map<std::string, std::string> published;
    if (auto address = environmentValue("AT_SPI_BUS_ADDRESS")) {
        session.accessibilityBusAddress = address;
        session.accessibilityBusSource = "AT_SPI_BUS_ADDRESS";
    }
    if (session.sessionBusAddress) {
        // Made even when AT_SPI_BUS_ADDRESS already answered, since its error is what
        // sessionBusProblem() reports later.
        SessionBusQueries bus(*session.sessionBusAddress);
        session.sessionBusError = bus.error();
        if (!session.accessibilityBusAddress) {
            if (auto address = bus.accessibilityBusAddress()) {
                session.accessibilityBusAddress = address;
                // This text is also compared further down to decide whether the address may
                // identify a display, so both places must change together.
                session.accessibilityBusSource = "org.a11y.Bus";
            }
        }
        // One missing variable is enough to ask: with DISPLAY set and XAUTHORITY not, the
        // published authority is still wanted. Otherwise the map stays empty and its lookups find
        // nothing.
        if (!environmentValue("DISPLAY") || !environmentValue("XAUTHORITY")) published = bus.userManagerEnvironment();
    }

    // Comes before the display because displayOpens() below already connects, and a server that
    // checks authority would refuse it without the right file.
    if (auto authority = environmentValue("XAUTHORITY")) {
        session.xAuthority = authority;
    } else if (auto authority = mapValue(published, "XAUTHORITY")) {
        session.xAuthority = authority;
    } else if (session.runtimeDirectory && ::access((*session.runtimeDirectory + "/gdm/Xauthority").c_str(), R_OK) == 0) {
        session.xAuthority = *session.runtimeDirectory + "/gdm/Xauthority";
    }
    // The X library reads the authority from the environment when it connects.
    if (session.xAuthority && !environmentValue("XAUTHORITY")) ::setenv("XAUTHORITY", session.xAuthority->c_str(), 0);

    // DISPLAY is kept even if it cannot be opened, so that the failure is reported under that
    // name. A published display must open first, or the search moves on.
    if (auto display = environmentValue("DISPLAY")) {
        session.display = display;
        session.displaySource = "DISPLAY";
    } else if (auto display = mapValue(published, "DISPLAY"); display && displayOpens(*display)) {
        session.display = display;
        session.displaySource = "the systemd user environment";
    } else if (session.accessibilityBusAddress && session.accessibilityBusSource == "org.a11y.Bus") {
        // Only the bus the session itself names identifies its display.
        if (auto display = displayPublishingAccessibilityBus(localX11Displays(), *session.accessibilityBusAddress)) {
            session.display = display;
            session.displaySource = "the X display whose AT_SPI_BUS names the accessibility bus";
        }
    }

    // One connection serves two purposes: it shows whether the chosen display answers, and it
    // gives access to the root window for the last attempt at the accessibility bus.
    Display* display = nullptr;
    if (session.display) {
        display = openX11Connection(*session.display);
        // The display's name stays set beside the error; displayProblem() needs both to tell an
        // unreachable display from one never found.
        if (!display) session.displayError = "the X server does not accept connections";
    }
    if (!session.accessibilityBusAddress && display) {
        if (auto address = rootWindowAccessibilityBus(display)) {
            session.accessibilityBusAddress = address;
            session.accessibilityBusSource = "AT_SPI_BUS";
        }
    }
    closeX11Connection(display);

    WaylandProbes probes = systemWaylandProbes();
    std::optional<SessionBusQueries> bus;
    if (session.sessionBusAddress) {
        // The connection is made at the first name asked for and reused for later ones. The
        // function holds `bus` by reference, so the probes must not be used after discover()
        // returns.
        probes.busNameOwned = [&bus, address = *session.sessionBusAddress](const std::string& name) {
            if (!bus) bus.emplace(address);
            return bus->nameHasOwner(name);
        };
    }
    // The runtime directory found above, for a host that passed none.
    auto environment = probes.environment;
    // Calls the copy taken above; calling probes.environment here would make the function call
    // itself. Names other than XDG_RUNTIME_DIR pass through unchanged.
    probes.environment = [environment, runtime = session.runtimeDirectory](const std::string& name) {
        auto value = environment(name);
        if ((!value || value->empty()) && name == "XDG_RUNTIME_DIR") return runtime;
        return value;
    };
    session.wayland = detectWaylandSession(probes);
    return session;
}

void LinuxSession::exportToEnvironment() const {
    auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value && !environmentValue(name)) ::setenv(name, value->c_str(), 0);
    };
    put("DISPLAY", display);
    put("XAUTHORITY", xAuthority);
    put("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress);
    put("AT_SPI_BUS_ADDRESS", accessibilityBusAddress);
    put("XDG_RUNTIME_DIR", runtimeDirectory);
}

const LinuxSession& LinuxSession::current() {
    // Initialised once even when several threads arrive together; the others wait. Later changes
    // to the environment are not noticed, and the returned reference stays valid until the process
    // exits. Since setenv must not run alongside getenv in another thread, the first call belongs
    // early in the program.
    static const LinuxSession session = [] {
        LinuxSession found = discover();
        found.exportToEnvironment();
        return found;
    }();
    return session;
}

std::string LinuxSession::displayProblem() const {
    if (!display) {
        return "No X11 display: DISPLAY is not set, and the desktop publishes none that Tactory can find (no "
               "DISPLAY in the systemd user environment, no local X display whose root window's AT_SPI_BUS is the "
               "session's). Pass the desktop's DISPLAY and XAUTHORITY to Tactory, for example in the MCP "
               "host's configuration: \"env\": {\"DISPLAY\": \":0\"}; or start a headless desktop with Xvfb and set "
               "DISPLAY to it.";
    }
    if (!displayError.empty()) {
        return "The X11 display \"" + *display + "\" named by " + displaySource + " cannot be opened (" +
               displayError + "). Check that the X server runs and that XAUTHORITY lets this user connect.";
    }
    return "";
}

std::string LinuxSession::sessionBusProblem() const {
    if (!sessionBusAddress) {
        // Names the place that was searched, or for uid 1000 without a runtime directory,
        // /run/user/1000/bus.
        return "No D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no session bus socket at " +
               (runtimeDirectory ? *runtimeDirectory : "/run/user/" + std::to_string(::getuid())) +
               "/bus. Pass DBUS_SESSION_BUS_ADDRESS to Tactory, for example in the MCP host's configuration, or "
               "start a session bus with dbus-run-session.";
    }
    if (!sessionBusError.empty()) {
        return "The D-Bus session bus named by " + sessionBusSource + " cannot be reached (" + sessionBusError +
               "). Check that dbus-daemon runs for this session.";
    }
    return "";
}

std::string LinuxSession::accessibilityBusProblem() const {
    // Tells only whether an address was found. No connection is tried, so an address whose bus has
    // ended still gives an empty text.
    if (accessibilityBusAddress) return "";
    return "No accessibility bus: AT_SPI_BUS_ADDRESS is not set, the session bus has no org.a11y.Bus service and "
           "the X11 root window has no AT_SPI_BUS property. Install at-spi2-core, enable accessibility with "
           "\"gsettings set org.gnome.desktop.interface toolkit-accessibility true\", start "
           "/usr/libexec/at-spi-bus-launcher, then restart the apps.";
}

bool LinuxSession::usesWaylandWindowSystem() const {
    // Both conditions count: a wlroots session without the socket is treated as one whose windows
    // cannot be listed, and windowSystemProblem() then asks for SWAYSOCK.
    return wayland && wayland->family == WaylandFamily::wlroots && wayland->swaySocket;
}

std::string LinuxSession::windowSystemProblem() const {
    if (usesWaylandWindowSystem()) return "";
    // A display that opened is enough on a Wayland session too: GNOME with a working ":0" gives an
    // empty text here, although native Wayland windows stay out of reach.
    if (!wayland || (display && displayError.empty())) return displayProblem();
    std::string family = waylandFamilyName(wayland->family);
    std::string text = "This is a Wayland session (WAYLAND_DISPLAY is \"" + wayland->display + "\", " + family +
                       (wayland->familySource.empty() ? "" : " by " + wayland->familySource) + ")";
    if (wayland->family == WaylandFamily::wlroots) {
        text += ", but its compositor's IPC socket was not found: Tactory lists and captures windows of wlroots "
                "sessions through sway's IPC. Pass SWAYSOCK to Tactory (\"echo $SWAYSOCK\" in a terminal of the "
                "session), for example in the MCP host's configuration.";
    } else {
        text += ", and Tactory cannot yet list or capture the windows of native Wayland apps on " + family +
                ": only the apps that run under XWayland are reached, once DISPLAY names XWayland's display (\"echo "
                "$DISPLAY\" in a terminal of the session, usually \":0\"); pass it to Tactory, for example in the MCP "
                "host's configuration: \"env\": {\"DISPLAY\": \":0\"}.";
    }
    // A display that opened has returned above, so one that is set here carries an error, and the
    // added text says why it cannot be opened.
    if (display) text += " " + displayProblem();
    return text;
}

std::string LinuxSession::waylandSummary() const {
    if (!wayland) return "";
    std::string text = "Wayland session: " + waylandFamilyName(wayland->family) + " (WAYLAND_DISPLAY=" +
                       wayland->display + ").";
    // There is no default label, so a compiler with switch warnings on points here when a family
    // is added.
    switch (wayland->family) {
        case WaylandFamily::wlroots:
            // The socket is dereferenced only in the branch where usesWaylandWindowSystem() has
            // shown that it is set.
            text += usesWaylandWindowSystem()
                        ? " Nothing needs granting: windows are listed through sway's IPC (" + *wayland->swaySocket +
                              ") and captured from the screen. Lost on this compositor: a covered window's hidden "
                              "part cannot be captured (the snapshot says so), and keys and clicks reach only the "
                              "focused window, so they are sent only with the global input switch on."
                        : " Missing: sway's IPC socket (SWAYSOCK), through which windows are listed.";
            break;
        case WaylandFamily::gnome:
        case WaylandFamily::kde:
        case WaylandFamily::other:
            text += " Missing: native Wayland windows cannot be listed or captured on this compositor yet; apps "
                    "under XWayland work through DISPLAY.";
            break;
    }
    return text;
}

std::string LinuxSession::problem() const { return problem(windowSystemProblem()); }

// Puts each problem on its own line in a fixed order, display first. With an empty argument and
// both buses missing, the result is two lines, the session bus and then the accessibility bus,
// with no blank line before them.
std::string LinuxSession::problem(const std::string& displayProblemNow) const {
    std::string text;
    for (const std::string& part : {displayProblemNow, sessionBusProblem(), accessibilityBusProblem()}) {
        if (part.empty()) continue;
        if (!text.empty()) text += "\n";
        text += part;
    }
    return text;
}

}  // namespace tactory
