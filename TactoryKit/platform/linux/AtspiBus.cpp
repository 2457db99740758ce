#include "AtspiBus.h"

#include <algorithm>

namespace tactory {
namespace {

// Connections to the bus: one for single calls and batches, any others for batches only. More than
// one did not make batches faster on the desktops measured (the app and the bus daemon bound them).
constexpr int batchConnectionCount = 1;

// How long a call must have waited before its app counts as not answering.
constexpr std::chrono::milliseconds unresponsiveAfter{250};

// How long an app that let a call time out is treated as not answering.
constexpr std::chrono::milliseconds unresponsivePeriod{3000};

// Takes over both arguments: the reply keeps the body's reference, and the error is freed once it
// has been mapped.
AtspiReply replyFrom(GVariant* body, GError* error) {
    AtspiReply reply;
    if (body) {
        reply.body.reset(body);
    } else {
        reply.error = axErrorForDBusError(error);
    }
    if (error) g_error_free(error);
    return reply;
}

// GDBus gives negative time-outs a meaning of their own, so the value is kept between 1 ms and one
// minute: 0 becomes 1, 250 stays 250, 90,000 becomes 60,000.
int timeoutMilliseconds(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::clamp<int64_t>(timeout.count(), 1, 60'000));
}

}  // namespace

// The choice of cannotComplete matters beyond the caller: `call` marks the app as not answering on
// it, and answersNow takes every other result as proof of an answer. A code moved into that group
// therefore also silences its app for a while.
AXError axErrorForDBusError(const GError* error) {
    if (!error) return AXError::failure;
    // Error codes are numbered separately in each domain, so the domain has to be compared before
    // the code.
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_CLOSED ||
            error->code == G_IO_ERROR_CANCELLED || error->code == G_IO_ERROR_CONNECTION_CLOSED) {
            return AXError::cannotComplete;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_LIMITS_EXCEEDED:
            return AXError::cannotComplete;
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
            return AXError::invalidUIElement;
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        case G_DBUS_ERROR_UNKNOWN_PROPERTY:
        case G_DBUS_ERROR_PROPERTY_READ_ONLY:
            return AXError::attributeUnsupported;
        case G_DBUS_ERROR_INVALID_ARGS:
            return AXError::illegalArgument;
        default:
            break;
        }
    }
    return AXError::failure;
}

std::unique_ptr<AtspiBus> AtspiBus::connect(const std::string& address, std::string& problem) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    std::vector<GDBusConnection*> connections;
    for (int index = 0; index < batchConnectionCount; ++index) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
        if (!connection) {
            if (index == 0) {
                problem = std::string("The accessibility bus at ") + address + " cannot be reached: " +
                          (error ? error->message : "unknown error");
            }
            if (error) g_error_free(error);
            break;
        }
        // Losing the bus must not end this process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        connections.push_back(connection);
    }
    if (connections.empty()) return nullptr;
    return std::unique_ptr<AtspiBus>(new AtspiBus(std::move(connections)));
}

struct AtspiBus::Batch {
    std::vector<GDBusMessage*> replies;  // owned; null until the reply is in
    size_t pending = 0;
};

AtspiBus::AtspiBus(std::vector<GDBusConnection*> connections)
    : connections_(std::move(connections)), connection_(connections_.front()) {
    for (GDBusConnection* connection : connections_) {
        filters_.push_back(g_dbus_connection_add_filter(connection, filterReplies, this, nullptr));
    }
}

namespace {
uint64_t awaitedKey(size_t connection, guint32 serial) { return (uint64_t(connection) << 32) | serial; }
}  // namespace

GDBusMessage* AtspiBus::filterReplies(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                      gpointer data) {
    if (!incoming) return message;
    GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
    auto* self = static_cast<AtspiBus*>(data);
    std::lock_guard lock(self->batchMutex_);
    size_t connectionIndex = 0;
    while (connectionIndex < self->connections_.size() && self->connections_[connectionIndex] != connection) {
        ++connectionIndex;
    }
    auto found = self->awaited_.find(awaitedKey(connectionIndex, g_dbus_message_get_reply_serial(message)));
    if (found == self->awaited_.end()) return message;
    auto [batch, index] = found->second;
    self->awaited_.erase(found);
    batch->replies[index] = message;  // the filter's reference passes to the batch
    if (--batch->pending == 0) self->batchDone_.notify_all();
    return nullptr;
}

AtspiBus::~AtspiBus() {
    for (size_t index = 0; index < connections_.size(); ++index) {
        g_dbus_connection_remove_filter(connections_[index], filters_[index]);
        g_dbus_connection_close_sync(connections_[index], nullptr, nullptr);
        g_object_unref(connections_[index]);
    }
}

bool AtspiBus::isUnresponsive(const std::string& busName) {
    std::lock_guard lock(mutex_);
    auto found = unresponsiveUntil_.find(busName);
    if (found == unresponsiveUntil_.end()) return false;
    if (std::chrono::steady_clock::now() < found->second) return true;
    unresponsiveUntil_.erase(found);
    return false;
}

void AtspiBus::markUnresponsive(const std::string& busName) {
    std::lock_guard lock(mutex_);
    unresponsiveUntil_[busName] = std::chrono::steady_clock::now() + unresponsivePeriod;
}

AtspiReply AtspiBus::call(AtspiCall call, std::chrono::milliseconds timeout) {
    if (call.parameters) g_variant_ref_sink(call.parameters);
    if (isUnresponsive(call.busName)) {
        if (call.parameters) g_variant_unref(call.parameters);
        return {nullptr, AXError::cannotComplete};
    }
    GError* error = nullptr;
    GVariant* body = g_dbus_connection_call_sync(
        connection_, call.busName.c_str(), call.objectPath.c_str(), call.interface.c_str(), call.method.c_str(),
        call.parameters, call.replyType ? G_VARIANT_TYPE(call.replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        timeoutMilliseconds(timeout), nullptr, &error);
    if (call.parameters) g_variant_unref(call.parameters);
    AtspiReply reply = replyFrom(body, error);
    if (!reply.ok() && reply.error == AXError::cannotComplete) markUnresponsive(call.busName);
    return reply;
}

void AtspiBus::send(AtspiCall call) {
    if (call.parameters) g_variant_ref_sink(call.parameters);
    g_dbus_connection_call(connection_, call.busName.c_str(), call.objectPath.c_str(), call.interface.c_str(),
                           call.method.c_str(), call.parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           timeoutMilliseconds(callTimeout), nullptr, nullptr, nullptr);
    if (call.parameters) g_variant_unref(call.parameters);
}

std::vector<AtspiReply> AtspiBus::callAll(std::vector<AtspiCall> calls, std::chrono::steady_clock::time_point deadline,
                                          bool blameSlowApps) {
    std::vector<AtspiReply> replies(calls.size());
    if (calls.empty()) return replies;
    deadline = std::min(deadline, std::chrono::steady_clock::now() + callTimeout);

    Batch batch;
    batch.replies.assign(calls.size(), nullptr);
    std::vector<bool> sent(calls.size(), false);
    std::vector<uint64_t> keys(calls.size(), 0);
    std::unordered_map<std::string, bool> unresponsive;
    bool waitedLong = false;
    {
        // The lock is held while sending so that no reply is looked for before it is awaited.
        std::unique_lock lock(batchMutex_);
        for (size_t index = 0; index < calls.size(); ++index) {
            AtspiCall& call = calls[index];
            if (call.parameters) g_variant_ref_sink(call.parameters);
            auto known = unresponsive.find(call.busName);
            if (known == unresponsive.end()) known = unresponsive.emplace(call.busName, isUnresponsive(call.busName)).first;
            if (known->second) {
                replies[index].error = AXError::cannotComplete;
            } else {
                GDBusMessage* message = g_dbus_message_new_method_call(call.busName.c_str(), call.objectPath.c_str(),
                                                                       call.interface.c_str(), call.method.c_str());
                if (call.parameters) g_dbus_message_set_body(message, call.parameters);
                g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
                guint32 serial = 0;
                GError* error = nullptr;
                size_t connection = index % connections_.size();
                if (g_dbus_connection_send_message(connections_[connection], message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                   &serial, &error)) {
                    keys[index] = awaitedKey(connection, serial);
                    awaited_[keys[index]] = {&batch, index};
                    sent[index] = true;
                    batch.pending += 1;
                } else {
                    replies[index].error = axErrorForDBusError(error);
                }
                if (error) g_error_free(error);
                g_object_unref(message);
            }
            if (call.parameters) g_variant_unref(call.parameters);
        }
        auto sentAt = std::chrono::steady_clock::now();
        batchDone_.wait_until(lock, deadline, [&] { return batch.pending == 0; });
        waitedLong = std::chrono::steady_clock::now() - sentAt >= unresponsiveAfter;
        // Replies that did not come in time are no longer awaited; late ones pass the filter by.
        for (size_t index = 0; index < calls.size(); ++index) {
            if (sent[index] && !batch.replies[index]) awaited_.erase(keys[index]);
        }
    }

    // An app that answered part of a long batch is busy, not hung.
    std::unordered_map<std::string, bool> answered;
    for (size_t index = 0; index < calls.size(); ++index) {
        if (sent[index] && batch.replies[index]) answered[calls[index].busName] = true;
    }
    for (size_t index = 0; index < calls.size(); ++index) {
        if (!sent[index]) continue;
        GDBusMessage* message = batch.replies[index];
        if (!message) {
            replies[index].error = AXError::cannotComplete;
            // A batch whose deadline left it no real time to wait says nothing about the app.
            if (blameSlowApps && waitedLong && !answered[calls[index].busName] && !unresponsive[calls[index].busName]) {
                unresponsive[calls[index].busName] = true;
                markUnresponsive(calls[index].busName);
            }
            continue;
        }
        GError* error = nullptr;
        if (g_dbus_message_to_gerror(message, &error)) {
            replies[index].error = axErrorForDBusError(error);
            g_error_free(error);
        } else {
            GVariant* body = g_dbus_message_get_body(message);
            const char* replyType = calls[index].replyType;
            if (!body) body = g_variant_new_tuple(nullptr, 0);
            if (replyType && !g_variant_is_of_type(body, G_VARIANT_TYPE(replyType))) {
                // An app that answers with the wrong types is treated as not having the attribute.
                replies[index].error = AXError::failure;
                if (!g_variant_is_floating(body)) body = nullptr;
            }
            if (body && replies[index].error == AXError::success) replies[index].body.reset(g_variant_ref_sink(body));
            else if (body && g_variant_is_floating(body)) g_variant_unref(g_variant_ref_sink(body));
        }
        g_object_unref(message);
    }
    return replies;
}

std::optional<pid_t> AtspiBus::processOf(const std::string& busName) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = pids_.find(busName); found != pids_.end()) return found->second;
    }
    AtspiReply reply = call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), "(u)"});
    if (!reply.ok()) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.body.get(), "(u)", &pid);
    if (pid == 0 || pid > static_cast<guint32>(INT32_MAX)) return std::nullopt;
    std::lock_guard lock(mutex_);
    pids_[busName] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
}

}  // namespace tactory
