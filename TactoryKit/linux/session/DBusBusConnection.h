#pragma once

// Private libdbus connections to a message bus, and the bus's own question of which process is
// behind a bus name: shared by the accessibility service, the workspace and the session queries.

#include <dbus/dbus.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tactory {

// A private connection to the bus at `address`, registered with it (Hello), that does not end the
// process when the bus goes away; null when it cannot be made, with `error` saying why.
DBusConnection* openBusConnection(const std::string& address, std::string& error);
// Closes and releases a connection made by openBusConnection; null is accepted.
void closeBusConnection(DBusConnection* connection);

// The bus's GetConnectionUnixProcessID call for `busName` (null when it cannot be made), and the
// process its reply names (absent for an error or an id out of range).
DBusMessage* processIDQuestion(const std::string& busName);
std::optional<pid_t> processIDAnswer(DBusMessage* reply);

}  // namespace tactory
