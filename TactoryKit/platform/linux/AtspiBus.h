#pragma once

// The connection to the accessibility bus and the two ways this backend talks over it: one
// blocking call with a time bound, and a batch of asynchronous calls that are all sent at once and
// collected until a deadline (pipelining: one round trip of latency for the whole batch).

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AccessibilityValue.h"

namespace tactory {

// A GVariant reference that is released with its holder.
struct GVariantDeleter {
    void operator()(GVariant* variant) const { if (variant) g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// The outcome of one call: the reply's body, or the accessibility error the failure stands for.
struct AtspiReply {
    VariantPtr body;
    AXError error = AXError::success;
    bool ok() const { return body != nullptr; }
};

struct AtspiCall {
    std::string busName;
    std::string objectPath;
    std::string interface;
    std::string method;
    GVariant* parameters = nullptr;  // floating or owned; consumed by the call
    const char* replyType = nullptr;  // e.g. "(s)"; null accepts any reply
};

class AtspiBus {
public:
    // Connects to the accessibility bus at `address`; null when it cannot be reached (`problem` says why).
    static std::unique_ptr<AtspiBus> connect(const std::string& address, std::string& problem);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // The time bound of one call.
    static constexpr std::chrono::milliseconds callTimeout{1000};

    // One call, waiting at most `timeout`. An app that timed out is then treated as not answering
    // for a short while, so that the reads that follow fail at once instead of each waiting again.
    AtspiReply call(AtspiCall call, std::chrono::milliseconds timeout = callTimeout);

    // Sends a call without waiting for its reply.
    void send(AtspiCall call);

    // Sends every call at once and waits until all replies are in or `deadline` passes; calls still
    // outstanding then fail with AXError::cannotComplete. Replies come back in the order of `calls`.
    // With `blameSlowApps`, an app that answered none of its calls counts as not answering.
    std::vector<AtspiReply> callAll(std::vector<AtspiCall> calls, std::chrono::steady_clock::time_point deadline,
                                    bool blameSlowApps = true);

    // The process behind a bus name, asked of the bus itself (the app need not answer).
    std::optional<pid_t> processOf(const std::string& busName);

    // Whether a recent call to this bus name timed out.
    bool isUnresponsive(const std::string& busName);
    void markUnresponsive(const std::string& busName);

    GDBusConnection* connection() const { return connection_; }

private:
    struct Batch;
    explicit AtspiBus(std::vector<GDBusConnection*> connections);
    static GDBusMessage* filterReplies(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

    // The first connection carries single calls and batches; the others share the batches, so that
    // encoding and decoding thousands of messages is spread over their worker threads.
    std::vector<GDBusConnection*> connections_;
    std::vector<guint> filters_;
    GDBusConnection* connection_ = nullptr;
    // Replies of batches are picked off the connection's worker thread by serial number, without
    // a main loop: that is what makes thousands of calls in one batch cheap.
    std::mutex batchMutex_;
    std::condition_variable batchDone_;
    std::unordered_map<uint64_t, std::pair<Batch*, size_t>> awaited_;  // by connection index and serial
    std::mutex mutex_;
    std::unordered_map<std::string, pid_t> pids_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> unresponsiveUntil_;
};

// Maps a failed D-Bus call onto the accessibility error numbers: time-outs and lost connections
// are "cannot complete", an app or object that is gone is an invalid element, a missing interface,
// method or property is an unsupported attribute.
AXError axErrorForDBusError(const GError* error);

}  // namespace tactory
