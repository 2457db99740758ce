#pragma once

// Named system-wide notifications as signals on the D-Bus session bus. Every notification is the
// same broadcast signal, whose first argument is the notification's name, so that any name maps
// onto D-Bus without escaping and observers let the bus filter by name (an arg0 match rule):
//
//   path       /com/brenwick/tactory/Notification
//   interface  com.brenwick.tactory.Notification
//   member     Posted
//   arguments  (s name, b hasPayload, s payload)
//
// "com.brenwick.tactory.turn-ended" without a payload is Posted("com.brenwick.tactory.turn-ended", false, "").

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform.h"

typedef struct _GDBusConnection GDBusConnection;

namespace tactory {

inline constexpr const char* notificationSignalPath = "/com/brenwick/tactory/Notification";
inline constexpr const char* notificationSignalInterface = "com.brenwick.tactory.Notification";
inline constexpr const char* notificationSignalMember = "Posted";

class DBusNotifications final : public Notifications {
public:
    // `sessionBusAddress` absent: posts go nowhere and observers never run. A bus that restarts
    // is connected again for the next post; observers made before stay with the old bus.
    explicit DBusNotifications(std::optional<std::string> sessionBusAddress);
    ~DBusNotifications() override;
    DBusNotifications(const DBusNotifications&) = delete;
    DBusNotifications& operator=(const DBusNotifications&) = delete;

    bool post(const std::string& name, const std::optional<std::string>& payload) override;
    std::shared_ptr<void> observe(const std::string& name, Observer observer) override;

private:
    GDBusConnection* connection();

    std::optional<std::string> address_;
    GDBusConnection* connection_ = nullptr;
    bool connectFailed_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};  // when to try a failed connection again
    std::mutex mutex_;
};

}  // namespace tactory
