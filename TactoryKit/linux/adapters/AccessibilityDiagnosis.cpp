/*
 * Asks the accessibility bus over short-lived GDBus connections why no app can be read, and words
 * the answer with its remedy. Both public functions go through serviceState, which yields either a
 * problem text or the number of apps the registry lists, and return the text as it is when there
 * is one. They differ when the service answers: one returns an empty string, the other explains
 * how apps come to be missing and adds the toolkit setting if the session bus reports it off.
 * Nothing is kept between calls, and the D-Bus calls block.
 */
#include "AccessibilityDiagnosis.h"

#include <gio/gio.h>

#include <optional>
#include <variant>

namespace tactory {
namespace {

constexpr int queryMilliseconds = 2000;

// Returns null and fills error on failure. A connection returned is owned by the caller, who must
// end it with disconnect.
GDBusConnection* connect(const std::string& address, std::string& error) {
    GError* failure = nullptr;
    // The address is that of a message bus, not of a single peer, so GDBus must also register with
    // the bus; calls to named services such as the registry depend on that.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &failure);
    if (!connection) {
        error = failure && failure->message ? failure->message : "unknown error";
        if (failure) g_error_free(failure);
    }
    return connection;
}

// The connection is private to this code, not a shared one, so it is closed before its reference
// is dropped.
void disconnect(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// The number of apps the registry lists; absent when it does not answer.
std::optional<size_t> registeredApps(GDBusConnection* bus) {
    // GDBus checks the reply against the type given here and turns a mismatch into a failure, so
    // child 0 below is known to be an array.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                  "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                                                  G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, queryMilliseconds,
                                                  nullptr, nullptr);
    if (!reply) return std::nullopt;
    GVariant* children = g_variant_get_child_value(reply, 0);
    size_t count = g_variant_n_children(children);
    g_variant_unref(children);
    g_variant_unref(reply);
    return count;
}

// The session bus's org.a11y.Status IsEnabled, which the bus launcher keeps equal to the desktop's
// toolkit-accessibility setting; absent when it cannot be read.
std::optional<bool> toolkitAccessibilityEnabled(const std::string& sessionBusAddress) {
    std::string error;
    GDBusConnection* bus = connect(sessionBusAddress, error);
    if (!bus) return std::nullopt;
    std::optional<bool> enabled;
    // Without auto-start, asking for the setting does not launch the accessibility launcher as a
    // side effect.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  queryMilliseconds, nullptr, nullptr);
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value of another type leaves the result absent, which is not the same as false.
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        g_variant_unref(reply);
    }
    disconnect(bus);
    return enabled;
}

}  // namespace

namespace {

// The service's problem, or the number of apps on its bus.
std::variant<std::string, size_t> serviceState(const LinuxSession& session) {
    if (!session.accessibilityBusAddress) return session.problem();
    std::string error;
    GDBusConnection* bus = connect(*session.accessibilityBusAddress, error);
    if (!bus) {
        return "The accessibility bus is down: " + *session.accessibilityBusAddress + " (from " +
               session.accessibilityBusSource + ") does not answer (" + error +
               "). Restart it with /usr/libexec/at-spi-bus-launcher --launch-immediately, or log in to the desktop "
               "again, then restart the apps.";
    }
    // The connection is finished with before the answer is judged, so both outcomes release it.
    auto apps = registeredApps(bus);
    disconnect(bus);
    if (!apps) {
        return "The accessibility bus at " + *session.accessibilityBusAddress +
               " has no registry (org.a11y.atspi.Registry does not answer). Restart "
               "/usr/libexec/at-spi-bus-launcher, which starts the registry, then restart the apps.";
    }
    return *apps;
}

}  // namespace

std::string diagnoseAccessibilityService(const LinuxSession& session) {
    auto state = serviceState(session);
    if (auto* problem = std::get_if<std::string>(&state)) return *problem;
    return "";
}

// The app count is not used: this program's own windows can be in it, so a count of 1 gets the
// same text as 0.
std::string diagnoseAccessibility(const LinuxSession& session) {
    auto state = serviceState(session);
    if (auto* problem = std::get_if<std::string>(&state)) return *problem;
    std::string text =
        "No app is on the accessibility bus: apps join it when they start, so restart the apps you want to use "
        "now that the bus runs. GTK apps started with NO_AT_BRIDGE=1 never join; Qt apps join only with "
        "QT_ACCESSIBILITY=1 or when toolkit accessibility is on.";
    // An absent setting does not equal false, so the second paragraph appears only when the bus
    // really said that it is off.
    if (session.sessionBusAddress && toolkitAccessibilityEnabled(*session.sessionBusAddress) == false) {
        text += "\nToolkit accessibility is off (org.a11y.Status IsEnabled is false). Turn it on with \"gsettings set "
                "org.gnome.desktop.interface toolkit-accessibility true\", then restart the apps.";
    }
    return text;
}

}  // namespace tactory
