#include "DBusNotifications.h"

#include <gio/gio.h>

#include "BusReconnection.h"

namespace tactory {
namespace {

// The longest wait for a posted signal to leave the process.
constexpr int flushMilliseconds = 1000;

struct Subscription {
    Subscription(GDBusConnection* bus, guint subscription) : connection(bus), id(subscription) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    GDBusConnection* connection;
    guint id;
    ~Subscription() {
        g_dbus_connection_signal_unsubscribe(connection, id);
        g_object_unref(connection);
    }
};

void deliver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
             gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbs)"))) return;
    const char* name = nullptr;
    gboolean hasPayload = FALSE;
    const char* payload = nullptr;
    g_variant_get(parameters, "(&sb&s)", &name, &hasPayload, &payload);
    std::optional<std::string> text;
    if (hasPayload) text = std::string(payload);
    try {
        (*static_cast<Notifications::Observer*>(data))(name, text);
    } catch (...) {
        // An observer's failure stays with it.
    }
}

void deleteObserver(gpointer data) { delete static_cast<Notifications::Observer*>(data); }

// Waits, at most `flushMilliseconds`, until everything queued on the connection is written.
void boundedFlush(GDBusConnection* connection) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool done = false;
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_flush(
        connection, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
            *static_cast<bool*>(flag) = true;
        },
        &done);
    gint64 deadline = g_get_monotonic_time() + flushMilliseconds * 1000;
    while (!done && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    }
    if (!done) {
        g_cancellable_cancel(cancellable);
        while (!done) g_main_context_iteration(context, TRUE);  // the cancelled flush completes at once
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

DBusNotifications::DBusNotifications(std::optional<std::string> sessionBusAddress)
    : address_(std::move(sessionBusAddress)) {}

DBusNotifications::~DBusNotifications() {
    if (connection_) g_object_unref(connection_);
}

GDBusConnection* DBusNotifications::connection() {
    if (!address_) return nullptr;
    // A session bus that went away (it restarted) is connected again: at its address, or at it
    // without the old bus's guid, which a restarted bus no longer has.
    if (connection_ && g_dbus_connection_is_closed(connection_)) {
        g_object_unref(connection_);
        connection_ = nullptr;
        connectFailed_ = true;
        nextAttempt_ = {};
    }
    if (connection_) return connection_;
    auto now = std::chrono::steady_clock::now();
    if (connectFailed_ && now < nextAttempt_) return nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    for (const std::string& address : {*address_, busAddressWithoutGUID(*address_)}) {
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (connection_) break;
    }
    connectFailed_ = connection_ == nullptr;
    // Tried again at most once a second, so that posts without a bus fail at once.
    if (connectFailed_) nextAttempt_ = now + std::chrono::seconds(1);
    if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
    return connection_;
}

bool DBusNotifications::post(const std::string& name, const std::optional<std::string>& payload) {
    std::lock_guard lock(mutex_);
    GDBusConnection* bus = connection();
    if (!bus || !g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr) ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    std::string text = payload.value_or("");
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr) || text.find('\0') != std::string::npos) {
        return false;
    }
    gboolean emitted = g_dbus_connection_emit_signal(bus, nullptr, notificationSignalPath, notificationSignalInterface,
                                                     notificationSignalMember,
                                                     g_variant_new("(sbs)", name.c_str(), payload.has_value(), text.c_str()),
                                                     nullptr);
    if (!emitted) return false;
    // Posting programs often exit right away: make sure the signal has left.
    boundedFlush(bus);
    return true;
}

std::shared_ptr<void> DBusNotifications::observe(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    GDBusConnection* bus = connection();
    if (!bus || !g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
        return std::make_shared<int>(0);
    }
    // Signals are delivered in the thread-default context of the subscribing thread: subscribe
    // under the global default context, the one the main loop runs.
    g_main_context_push_thread_default(nullptr);
    guint id = g_dbus_connection_signal_subscribe(bus, nullptr, notificationSignalInterface, notificationSignalMember,
                                                  notificationSignalPath, name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
                                                  deliver, new Observer(std::move(observer)), deleteObserver);
    g_main_context_pop_thread_default(nullptr);
    g_object_ref(bus);
    return std::make_shared<Subscription>(bus, id);
}

}  // namespace tactory
