/*
 * Works out where the accessibility bus can be reached now, and whether a connection has closed.
 * The session bus is asked first, and the address the caller already has comes second. Addresses
 * are also tried without their guid, because libdbus refuses a server whose GUID differs from the
 * one in the address.
 */
#include "BusReconnection.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <optional>

#include "SessionBusQueries.h"

namespace tactory {
namespace {

void addOnce(std::vector<std::string>& addresses, const std::string& address) {
    if (address.empty()) return;
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
}

}  // namespace

// Rebuilds each ';' alternative from its ',' pairs, leaving the guid out: "x:a=1,guid=2,b=3;y:c=4"
// becomes "x:a=1,b=3;y:c=4".
std::string busAddressWithoutGUID(const std::string& address) {
    std::string result;
    size_t start = 0;
    // With `<=`, an empty address or a trailing ';' gives one empty piece, which adds nothing;
    // `start` then passes the size and ends the loop.
    while (start <= address.size()) {
        size_t end = address.find(';', start);
        if (end == std::string::npos) end = address.size();
        std::string one = address.substr(start, end - start);
        size_t colon = one.find(':');
        if (colon != std::string::npos) {
            std::string keys;
            size_t at = colon + 1;
            while (at <= one.size()) {
                size_t comma = one.find(',', at);
                if (comma == std::string::npos) comma = one.size();
                std::string pair = one.substr(at, comma - at);
                if (!pair.empty() && pair.rfind("guid=", 0) != 0) {
                    if (!keys.empty()) keys += ',';
                    keys += pair;
                }
                at = comma + 1;
            }
            one = one.substr(0, colon + 1) + keys;
        }
        if (!result.empty() && !one.empty()) result += ';';
        result += one;
        start = end + 1;
    }
    return result;
}

std::vector<std::string> accessibilityBusAddressesNow(const std::optional<std::string>& sessionBusAddress,
                                                      const std::optional<std::string>& accessibilityBusAddress) {
    std::vector<std::string> addresses;
    if (sessionBusAddress) {
        for (const std::string& sessionBus :
             {*sessionBusAddress, busAddressWithoutGUID(*sessionBusAddress)}) {
            SessionBusQueries bus(sessionBus);
            if (!bus.connected()) continue;
            if (auto address = bus.accessibilityBusAddress()) addOnce(addresses, *address);
            // The first form that connects settles it, even when that bus names no address.
            break;
        }
    }
    if (accessibilityBusAddress) addOnce(addresses, busAddressWithoutGUID(*accessibilityBusAddress));
    return addresses;
}

bool busConnectionLost(DBusConnection* connection) {
    if (!connection) return true;
    // Reads what has arrived (replies and signals stay queued for their readers) and notices a
    // closed socket; never waits.
    dbus_connection_read_write(connection, 0);
    return !dbus_connection_get_is_connected(connection);
}

}  // namespace tactory
