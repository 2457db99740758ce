#pragma once

// The questions the session bus answers about the desktop it belongs to: where the accessibility
// bus is (the org.a11y.Bus service) and which variables the desktop exported to the user's
// services (the systemd user manager's environment, where desktops publish DISPLAY and XAUTHORITY).

#include <map>
#include <optional>
#include <string>

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace tactory {

class SessionBusQueries {
public:
    // Connects to the bus; `error()` says why when it cannot.
    explicit SessionBusQueries(const std::string& address);
    ~SessionBusQueries();
    SessionBusQueries(const SessionBusQueries&) = delete;
    SessionBusQueries& operator=(const SessionBusQueries&) = delete;

    bool connected() const { return connection_ != nullptr; }
    const std::string& error() const { return error_; }

    // org.a11y.Bus.GetAddress (this starts the bus launcher when the session activates it on demand).
    std::optional<std::string> accessibilityBusAddress();
    // The systemd user manager's environment, when one runs on this bus; empty otherwise.
    std::map<std::string, std::string> userManagerEnvironment();
    // Whether a client owns the name now (no service is started for it).
    bool nameHasOwner(const std::string& name);

private:
    // Sends the call (taking it) and waits for its reply; null when none came.
    DBusMessage* ask(DBusMessage* call);

    DBusConnection* connection_ = nullptr;
    std::string error_;
};

}  // namespace tactory
