/*
 * Puts blocking questions to one bus connection that is opened on construction and closed on
 * destruction. Without a connection each query returns its empty answer, and a failed call looks
 * the same as an answer with nothing in it. The two method calls go through ask, which consumes
 * the call and hands over a reply the caller must release; the ownership query uses libdbus's own
 * helper.
 */
#include "SessionBusQueries.h"

#include <dbus/dbus.h>

#include "DBusBusConnection.h"
#include "DBusReplyReader.h"

namespace tactory {
namespace {

// The longest wait for one answer of the session bus.
constexpr int queryMilliseconds = 2000;

}  // namespace

// Assigned in the body because error_ is declared after connection_: in an initializer for
// connection_ the string would not be constructed yet.
SessionBusQueries::SessionBusQueries(const std::string& address) { connection_ = openBusConnection(address, error_); }

SessionBusQueries::~SessionBusQueries() { closeBusConnection(connection_); }

// Needs an open connection, which the callers check first. A null call, libdbus's sign of
// exhausted memory, passes through as no reply.
DBusMessage* SessionBusQueries::ask(DBusMessage* call) {
    if (!call) return nullptr;
    DBusError failure;
    dbus_error_init(&failure);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, queryMilliseconds, &failure);
    dbus_message_unref(call);
    // The reason is dropped, but libdbus may have allocated its text, so it is freed.
    dbus_error_free(&failure);
    return reply;
}

std::optional<std::string> SessionBusQueries::accessibilityBusAddress() {
    if (!connection_) return std::nullopt;
    DBusMessage* reply = ask(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (!reply) return std::nullopt;
    std::optional<std::string> address;
    const char* text = nullptr;
    // The text belongs to the reply, so it is copied before the reply is released. An empty
    // address counts as absent.
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text && *text) {
        address = std::string(text);
    }
    dbus_message_unref(reply);
    return address;
}

std::map<std::string, std::string> SessionBusQueries::userManagerEnvironment() {
    std::map<std::string, std::string> environment;
    if (!connection_) return environment;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (!call) return environment;
    // Asked without activation: a session without a systemd user manager simply has none.
    dbus_message_set_auto_start(call, FALSE);
    const char* interface = "org.freedesktop.systemd1.Manager";
    const char* property = "Environment";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusMessage* reply = ask(call);
    if (!reply) return environment;
    // A variant holding an array of "NAME=value" strings; anything else reads as no entries.
    DBusReplyReader variant = DBusReplyReader(reply).inside();
    if (variant.type() == DBUS_TYPE_ARRAY) {
        // The header has no step of its own; moving to the next element is left to string(). The
        // first element of another type ends the loop.
        for (DBusReplyReader entries = variant.inside(); entries.type() == DBUS_TYPE_STRING;) {
            std::string text = entries.string();
            auto equals = text.find('=');
            // Splits at the first equals sign: "A=b=c" gives A the value "b=c", and "A=" an empty
            // one. Texts without a name or without the sign are skipped, and emplace keeps the
            // first of repeated names.
            if (equals != std::string::npos && equals != 0) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    dbus_message_unref(reply);
    return environment;
}

// False also covers a question that failed. This does not go through ask, so its two-second limit
// does not apply.
bool SessionBusQueries::nameHasOwner(const std::string& name) {
    if (!connection_) return false;
    DBusError failure;
    dbus_error_init(&failure);
    bool owned = dbus_bus_name_has_owner(connection_, name.c_str(), &failure);
    dbus_error_free(&failure);
    return owned;
}

}  // namespace tactory
