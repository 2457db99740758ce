/*
 * Opens and closes private libdbus connections, and builds and reads the bus's question about a
 * process id. processIDQuestion only makes the message: the caller sends it, releases it and gives
 * the reply to processIDAnswer.
 */
#include "DBusBusConnection.h"

#include <cstdint>

namespace tactory {

DBusConnection* openBusConnection(const std::string& address, std::string& error) {
    dbus_threads_init_default();
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure);
    // Registering turns exit-on-disconnect on, so it is turned off only after this step.
    if (connection && !dbus_bus_register(connection, &failure)) {
        closeBusConnection(connection);
        connection = nullptr;
    }
    if (!connection) {
        error = dbus_error_is_set(&failure) && failure.message ? failure.message : "unknown error";
        dbus_error_free(&failure);
        return nullptr;
    }
    // Losing the bus must not end this process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

void closeBusConnection(DBusConnection* connection) {
    if (!connection) return;
    // libdbus wants a private connection closed before its last reference goes.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

DBusMessage* processIDQuestion(const std::string& busName) {
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                     "GetConnectionUnixProcessID");
    const char* name = busName.c_str();
    if (call && !dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return nullptr;
    }
    return call;
}

std::optional<pid_t> processIDAnswer(DBusMessage* reply) {
    dbus_uint32_t pid = 0;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) return std::nullopt;
    // pid_t is signed: an id above INT32_MAX would turn negative, and calls such as kill read zero
    // and negative ids as process groups.
    if (pid == 0 || pid > static_cast<dbus_uint32_t>(INT32_MAX)) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace tactory
