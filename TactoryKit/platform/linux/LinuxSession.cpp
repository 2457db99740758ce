/*
 * Locates the X display, the session bus and the accessibility bus, and words what is absent as
 * advice for the user. `discover()` reads the environment, opens the display and queries the
 * session bus, leaving addresses and error texts in one LinuxSession; `current()` keeps the first
 * such result for the process. The problem functions only read those fields, so they do no I/O and
 * describe the moment of discovery. For the accessibility bus, AT_SPI_BUS_ADDRESS wins over the
 * session bus's answer, which wins over the root window's property.
 */
#include "LinuxSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>

#include "X11Properties.h"

#include <cstdlib>

namespace tactory {
namespace {

// The longest wait for the session bus to tell where the accessibility bus is.
constexpr int accessibilityBusQueryMilliseconds = 2000;

// An empty variable counts as unset, so callers need to test only for presence.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The AT_SPI_BUS property of the display's root window, which the accessibility bus launcher sets.
std::optional<std::string> rootWindowAccessibilityBus(Display* display) {
    // True looks the atom up without creating it on the server.
    auto address = stringProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", True));
    if (!address || address->empty()) return std::nullopt;
    return address;
}

// Asks the session bus's org.a11y.Bus service for the accessibility bus address (this starts the
// bus launcher when the session activates it on demand).
std::optional<std::string> sessionBusAccessibilityAddress(const std::string& sessionBusAddress, std::string& error) {
    GError* failure = nullptr;
    // A message bus needs both flags: the client side of the authentication, and the Hello call
    // that registers the connection on the bus.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(sessionBusAddress.c_str(), flags, nullptr, nullptr, &failure);
    if (!connection) {
        error = failure ? failure->message : "unknown error";
        if (failure) g_error_free(failure);
        return std::nullopt;
    }
    std::optional<std::string> address;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, accessibilityBusQueryMilliseconds,
                                                  nullptr, &failure);
    if (reply) {
        const char* text = nullptr;
        // "&s" lends a pointer into `reply`, so the text is copied before the reply is released.
        g_variant_get(reply, "(&s)", &text);
        if (text && *text) address = std::string(text);
        g_variant_unref(reply);
    } else if (failure) {
        // The bus itself was reached, so `error` stays empty: the user is told of a missing
        // accessibility bus, not of a broken session bus.
        g_error_free(failure);
    }
    // The connection was opened for this one question and is not shared, so closing it disturbs no
    // other user of the bus.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return address;
}

}  // namespace

LinuxSession LinuxSession::discover() {
    LinuxSession session;
    session.display = environmentValue("DISPLAY");
    session.sessionBusAddress = environmentValue("DBUS_SESSION_BUS_ADDRESS");

    Display* display = nullptr;
    if (session.display) {
        display = XOpenDisplay(session.display->c_str());
        if (!display) session.displayError = "the X server does not accept connections";
    }
    if (auto address = environmentValue("AT_SPI_BUS_ADDRESS")) {
        session.accessibilityBusAddress = address;
        session.accessibilityBusSource = "AT_SPI_BUS_ADDRESS";
    }
    // Asked even when AT_SPI_BUS_ADDRESS has already given the address, because the attempt also
    // fills `sessionBusError`.
    if (session.sessionBusAddress) {
        std::string error;
        auto address = sessionBusAccessibilityAddress(*session.sessionBusAddress, error);
        session.sessionBusError = error;
        if (address && !session.accessibilityBusAddress) {
            session.accessibilityBusAddress = address;
            session.accessibilityBusSource = "org.a11y.Bus";
        }
    }
    if (!session.accessibilityBusAddress && display) {
        if (auto address = rootWindowAccessibilityBus(display)) {
            session.accessibilityBusAddress = address;
            session.accessibilityBusSource = "AT_SPI_BUS";
        }
    }
    // Closed only after the root window was read; the session keeps strings, not the connection.
    if (display) XCloseDisplay(display);
    return session;
}

const LinuxSession& LinuxSession::current() {
    // Initialised once, even with several threads calling; later changes to the environment are
    // not seen.
    static const LinuxSession session = discover();
    return session;
}

std::string LinuxSession::displayProblem() const {
    if (!display) {
        return "No X11 display: DISPLAY is not set. Run Tactory inside an X11 desktop session (for example "
               "DISPLAY=:0), or start a headless one with Xvfb and set DISPLAY to it.";
    }
    if (!displayError.empty()) {
        return "The X11 display \"" + *display + "\" named by DISPLAY cannot be opened (" + displayError +
               "). Check that the X server runs and that XAUTHORITY lets this user connect.";
    }
    return "";
}

std::string LinuxSession::sessionBusProblem() const {
    if (!sessionBusAddress) {
        return "No D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set. Run Tactory inside the desktop "
               "session, or start one with dbus-run-session.";
    }
    if (!sessionBusError.empty()) {
        return "The D-Bus session bus named by DBUS_SESSION_BUS_ADDRESS cannot be reached (" + sessionBusError +
               "). Check that dbus-daemon runs for this session.";
    }
    return "";
}

std::string LinuxSession::accessibilityBusProblem() const {
    if (accessibilityBusAddress) return "";
    return "No accessibility bus: the session bus has no org.a11y.Bus service and the X11 root window has no "
           "AT_SPI_BUS property. Install at-spi2-core, enable accessibility with \"gsettings set "
           "org.gnome.desktop.interface toolkit-accessibility true\", start /usr/libexec/at-spi-bus-launcher, "
           "then restart the apps.";
}

// Joins the non-empty problems with newlines, in a fixed order. With DISPLAY,
// DBUS_SESSION_BUS_ADDRESS and AT_SPI_BUS_ADDRESS all unset the text has three lines.
std::string LinuxSession::problem() const {
    std::string text;
    for (const std::string& part : {displayProblem(), sessionBusProblem(), accessibilityBusProblem()}) {
        if (part.empty()) continue;
        if (!text.empty()) text += "\n";
        text += part;
    }
    return text;
}

}  // namespace tactory
