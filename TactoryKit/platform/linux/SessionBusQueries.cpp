/*
 * Asks a session bus for the accessibility bus address and for the environment of the systemd user
 * manager. The constructor connects and keeps the error text when that fails; both queries then
 * return empty results without any call. Each query blocks its caller for up to two seconds, and a
 * failed one looks the same as one with nothing to tell.
 */
#include "SessionBusQueries.h"

#include <gio/gio.h>

namespace tactory {
namespace {

// The longest wait for one answer of the session bus.
constexpr int queryMilliseconds = 2000;

// Takes ownership of the error and frees it, so `failure` must not be used afterwards. The queries
// call it for the release alone and drop the text.
std::string takeError(GError* failure) {
    std::string text = failure && failure->message ? failure->message : "unknown error";
    if (failure) g_error_free(failure);
    return text;
}

}  // namespace

SessionBusQueries::SessionBusQueries(const std::string& address) {
    GError* failure = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &failure);
    if (!connection_) error_ = takeError(failure);
}

SessionBusQueries::~SessionBusQueries() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

std::optional<std::string> SessionBusQueries::accessibilityBusAddress() {
    if (!connection_) return std::nullopt;
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  queryMilliseconds, nullptr, &failure);
    if (!reply) {
        takeError(failure);
        return std::nullopt;
    }
    std::optional<std::string> address;
    const char* text = nullptr;
    // The text is borrowed from `reply` and must be copied before the unref.
    g_variant_get(reply, "(&s)", &text);
    if (text && *text) address = std::string(text);
    g_variant_unref(reply);
    return address;
}

std::map<std::string, std::string> SessionBusQueries::userManagerEnvironment() {
    std::map<std::string, std::string> environment;
    if (!connection_) return environment;
    GError* failure = nullptr;
    // Asked without activation: a session without a systemd user manager simply has none.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.systemd1.Manager", "Environment"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, queryMilliseconds, nullptr, &failure);
    if (!reply) {
        takeError(failure);
        return environment;
    }
    GVariant* value = nullptr;
    // Properties.Get wraps its result in a variant. Unpacking "(v)" gives a new reference,
    // released separately from the reply.
    g_variant_get(reply, "(v)", &value);
    // The reply type only promised some variant, so the array of strings is checked before
    // iterating.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("as"))) {
        GVariantIter iterator;
        g_variant_iter_init(&iterator, value);
        const char* entry = nullptr;
        while (g_variant_iter_next(&iterator, "&s", &entry)) {
            std::string text(entry);
            auto equals = text.find('=');
            // Splits at the first equals sign: "A=b=c" gives A the value "b=c". Entries without a
            // name or without a sign are skipped.
            if (equals == std::string::npos || equals == 0) continue;
            // `emplace` keeps the first of two entries with the same name.
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return environment;
}

}  // namespace tactory
