#include "platform/linux/AtspiBus.h"

#include <algorithm>

namespace tactory {
namespace {

// How long an app that let a call time out is treated as not answering.
constexpr std::chrono::milliseconds unresponsivePeriod{3000};

struct BatchState {
    std::vector<AtspiReply>* replies = nullptr;
    std::vector<std::string> busNames;
    size_t pending = 0;
};

struct BatchSlot {
    BatchState* state = nullptr;
    size_t index = 0;
};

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

void batchCallDone(GObject* source, GAsyncResult* result, gpointer userData) {
    auto* slot = static_cast<BatchSlot*>(userData);
    GError* error = nullptr;
    GVariant* body = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    (*slot->state->replies)[slot->index] = replyFrom(body, error);
    slot->state->pending -= 1;
    delete slot;
}

int timeoutMilliseconds(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::clamp<int64_t>(timeout.count(), 1, 60'000));
}

}  // namespace

AXError axErrorForDBusError(const GError* error) {
    if (!error) return AXError::failure;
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
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!connection) {
        problem = std::string("The accessibility bus at ") + address + " cannot be reached: " +
                  (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return nullptr;
    }
    // Losing the bus must not end this process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::unique_ptr<AtspiBus>(new AtspiBus(connection));
}

AtspiBus::~AtspiBus() {
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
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

std::vector<AtspiReply> AtspiBus::callAll(std::vector<AtspiCall> calls, std::chrono::steady_clock::time_point deadline) {
    std::vector<AtspiReply> replies(calls.size());
    if (calls.empty()) return replies;

    // The replies are delivered on a private context that only this call iterates, so a batch can
    // run on any thread without a main loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    BatchState state;
    state.replies = &replies;
    std::unordered_map<std::string, bool> unresponsive;
    std::vector<bool> sent(calls.size(), false);
    for (size_t index = 0; index < calls.size(); ++index) {
        AtspiCall& call = calls[index];
        if (call.parameters) g_variant_ref_sink(call.parameters);
        auto known = unresponsive.find(call.busName);
        if (known == unresponsive.end()) known = unresponsive.emplace(call.busName, isUnresponsive(call.busName)).first;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (known->second || left.count() <= 0) {
            replies[index].error = AXError::cannotComplete;
        } else {
            state.pending += 1;
            sent[index] = true;
            g_dbus_connection_call(connection_, call.busName.c_str(), call.objectPath.c_str(), call.interface.c_str(),
                                   call.method.c_str(), call.parameters,
                                   call.replyType ? G_VARIANT_TYPE(call.replyType) : nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                   timeoutMilliseconds(std::min(left, callTimeout)), nullptr, batchCallDone,
                                   new BatchSlot{&state, index});
        }
        if (call.parameters) g_variant_unref(call.parameters);
    }
    g_main_context_pop_thread_default(context);
    // Every outstanding call has its own time-out, so this loop ends by the deadline at the latest.
    while (state.pending > 0) g_main_context_iteration(context, TRUE);
    g_main_context_unref(context);

    for (size_t index = 0; index < calls.size(); ++index) {
        if (sent[index] && !replies[index].ok() && replies[index].error == AXError::cannotComplete) {
            auto& flag = unresponsive[calls[index].busName];
            if (!flag) {
                flag = true;
                markUnresponsive(calls[index].busName);
            }
        }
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
