// The floor of a tree read: the calls a snapshot made to an app, recorded on the accessibility bus,
// replayed on one libdbus connection: the first call alone (the app's cache), then all the others
// pipelined in one batch. What it takes is almost all the app serving the calls.
//   atspi-replay-floor ADDRESS CALLS
// CALLS has one call a line, its fields separated by tabs: destination, path, interface, member,
// then the arguments as u:NUMBER, i:NUMBER or s:TEXT. Prints the number of replies and errors.

#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

DBusMessage* messageOf(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) return nullptr;
    DBusMessage* message = dbus_message_new_method_call(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str());
    if (!message) return nullptr;
    dbus_message_set_auto_start(message, FALSE);
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    for (size_t i = 4; i < fields.size(); ++i) {
        const std::string& argument = fields[i];
        if (argument.size() < 2 || argument[1] != ':') continue;
        std::string value = argument.substr(2);
        if (argument[0] == 'u') {
            dbus_uint32_t number = static_cast<dbus_uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &number);
        } else if (argument[0] == 'i') {
            dbus_int32_t number = static_cast<dbus_int32_t>(std::strtol(value.c_str(), nullptr, 10));
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &number);
        } else if (argument[0] == 's') {
            const char* text = value.c_str();
            dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text);
        }
    }
    return message;
}

// Sends the messages and reads until every reply is in; returns the number of error replies.
int exchange(DBusConnection* connection, const std::vector<DBusMessage*>& messages) {
    std::unordered_set<dbus_uint32_t> awaited;
    for (DBusMessage* message : messages) {
        dbus_uint32_t serial = 0;
        if (dbus_connection_send(connection, message, &serial)) awaited.insert(serial);
    }
    int errors = 0;
    while (!awaited.empty() && dbus_connection_read_write(connection, 5000)) {
        while (DBusMessage* reply = dbus_connection_pop_message(connection)) {
            if (awaited.erase(dbus_message_get_reply_serial(reply)) && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
                errors += 1;
            }
            dbus_message_unref(reply);
        }
    }
    return errors;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: atspi-replay-floor ADDRESS CALLS\n");
        return 2;
    }
    std::vector<DBusMessage*> messages;
    std::ifstream calls(argv[2]);
    for (std::string line; std::getline(calls, line);) {
        if (DBusMessage* message = messageOf(line)) messages.push_back(message);
    }
    if (messages.empty()) {
        std::fprintf(stderr, "atspi-replay-floor: no calls in %s\n", argv[2]);
        return 1;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(argv[1], &error);
    if (!connection || !dbus_bus_register(connection, &error)) {
        std::fprintf(stderr, "atspi-replay-floor: %s\n", dbus_error_is_set(&error) ? error.message : "cannot connect");
        return 1;
    }
    int errors = exchange(connection, {messages.front()});
    errors += exchange(connection, std::vector<DBusMessage*>(messages.begin() + 1, messages.end()));
    std::printf("floor calls=%zu errors=%d\n", messages.size(), errors);
    for (DBusMessage* message : messages) dbus_message_unref(message);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return 0;
}
