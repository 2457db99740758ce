#pragma once

// Connecting again to a bus that went away. A bus restarted at the same socket has a new guid, and
// libdbus refuses an address whose guid= names the old one; the accessibility bus may also move
// when its launcher starts again. So a connection made again looks for the bus where the session
// bus says it is now, then at the address it had, without its guid.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace tactory {

// The address without its guid= key (`unix:path=/run/bus,guid=ab` is `unix:path=/run/bus`); each
// of the `;`-separated addresses on its own.
std::string busAddressWithoutGUID(const std::string& address);

// Where to look for the accessibility bus now, best first, without repeats: what the session bus's
// org.a11y.Bus answers now (asked over a fresh connection, at the session bus's address and then at
// it without its guid), then the accessibility bus's known address without its guid.
std::vector<std::string> accessibilityBusAddressesNow(const std::optional<std::string>& sessionBusAddress,
                                                      const std::optional<std::string>& accessibilityBusAddress);

// Whether a libdbus connection has lost its bus: what waits on its socket is read first, without
// blocking, so that a bus that ended is noticed.
bool busConnectionLost(DBusConnection* connection);

// When to look again: at most once per interval, so that the reads of a snapshot do not each pay
// for a look at the socket.
class BusCheckPacer {
public:
    explicit BusCheckPacer(std::chrono::milliseconds interval) : interval_(interval) {}
    // True at most once per interval; the first time always.
    bool due(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
        if (now < next_) return false;
        next_ = now + interval_;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace tactory
