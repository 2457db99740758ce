#pragma once

// The connection to the accessibility bus and the ways this backend talks over it: one blocking
// call with a time bound, and a batch of calls that are all sent at once and collected until a
// deadline (pipelining: one round trip of latency for the whole batch).
//
// Everything travels on one libdbus connection, whose messages are read straight off the socket on
// the calling thread: the tree reads send thousands of small calls, each of which would otherwise
// cost a trip through a worker thread. Calls are libdbus messages, replies are read with
// DBusReplyReader.

#include <dbus/dbus.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiTopProbeMemory.h"
#include "DBusReplyReader.h"

namespace tactory {

struct DBusMessageDeleter {
    void operator()(DBusMessage* message) const { if (message) dbus_message_unref(message); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageDeleter>;

// One call of a wire batch: the method call, and the signature its reply must have.
struct AtspiWireCall {
    DBusMessagePtr message;
    const char* replySignature = nullptr;  // e.g. "u"; null accepts any reply
};

// The reply of one call, or the accessibility error its failure stands for.
struct AtspiWireReply {
    DBusMessagePtr message;
    AXError error = AXError::success;
    bool ok() const { return message != nullptr; }
    // The reply's values in order; a failed call reads as empty.
    DBusReplyReader values() const { return DBusReplyReader(message.get()); }
};
using AtspiReply = AtspiWireReply;

// A method call message to an object of an app (not auto-starting anything).
DBusMessagePtr atspiMethodCall(const std::string& busName, const std::string& objectPath, const char* interface,
                               const char* method);

// A double boxed in a variant ("v"), as org.freedesktop.DBus.Properties.Set takes its value.
struct DBusVariantDouble {
    double value = 0;
};
// One argument of a call: "i", "u", "d", "s", "as" or "v" holding a "d".
using DBusArgument = std::variant<int32_t, uint32_t, double, std::string, std::vector<std::string>, DBusVariantDouble>;

struct AtspiCall {
    std::string busName;
    std::string objectPath;
    std::string interface;
    std::string method;
    std::vector<DBusArgument> arguments;
    const char* replySignature = nullptr;  // e.g. "s"; null accepts any reply
};

// The call as a message (not auto-starting anything); null when its names or its texts are not
// valid on the bus (a text that is not UTF-8 or holds a NUL).
DBusMessagePtr atspiCallMessage(const AtspiCall& call);

class AtspiBus {
public:
    // Connects to the accessibility bus at `address`; null when it cannot be reached (`problem` says why).
    static std::unique_ptr<AtspiBus> connect(const std::string& address, std::string& problem);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // The time bound of one call.
    static constexpr std::chrono::milliseconds callTimeout{1000};

    // Whether the bus went away (it ended or closed the connection): then every call fails, and only
    // a new connection reaches the bus again. Looks at the socket without waiting.
    bool lost();
    const std::string& address() const { return address_; }

    // One call, waiting at most `timeout`. An app that timed out is then treated as not answering
    // for a short while, so that the reads that follow fail at once instead of each waiting again.
    AtspiReply call(AtspiCall call, std::chrono::milliseconds timeout = callTimeout);

    // Sends a call that asks for no reply.
    void send(AtspiCall call);

    // Sends every call at once and waits until all replies are in or `deadline` passes; calls still
    // outstanding then fail with AXError::cannotComplete. Replies come back in the order of `calls`.
    // With `blameSlowApps`, an app that answered none of its calls counts as not answering.
    std::vector<AtspiReply> callAll(std::vector<AtspiCall> calls, std::chrono::steady_clock::time_point deadline,
                                    bool blameSlowApps = true);
    // The same for calls made as messages.
    std::vector<AtspiWireReply> exchange(std::vector<AtspiWireCall> calls, std::chrono::steady_clock::time_point deadline,
                                         bool blameSlowApps = true);
    // Each answer of a conversation, by the index of its call among all the conversation's calls;
    // calls appended to `more` go out at once, their indices following on.
    using Answered = std::function<void(size_t index, AtspiWireReply reply, std::vector<AtspiWireCall>& more)>;
    // A batch that grows with its answers: the calls are sent at once, each answer is handed to
    // `answered` as it arrives, and the calls it adds are sent straight away, so that the app is
    // never left waiting for a whole batch to end. Every call is answered once: calls still out at
    // `deadline`, or when the apps have answered nothing for a call time bound, fail with
    // AXError::cannotComplete, as does every call added after that.
    void converse(std::vector<AtspiWireCall> calls, const Answered& answered,
                  std::chrono::steady_clock::time_point deadline, bool blameSlowApps = true);

    // The process behind a bus name, asked of the bus itself (the app need not answer).
    std::optional<pid_t> processOf(const std::string& busName);
    // Learns the processes behind those bus names that are not known yet, all in one batch.
    void learnProcessesOf(const std::vector<std::string>& busNames);

    // The apps' change events (AT-SPI object and window signals), as the batch connection reads
    // them along with replies: a running count, and the count at the latest event of one app.
    // `readEvents` reads those already waiting without blocking.
    uint64_t eventCount();
    uint64_t lastEventOf(const std::string& busName);
    void readEvents();
    // The count at the latest event that may have changed the shape of the app's tree at one of
    // `paths` (children added or removed, an object shown or hidden) or anywhere (a window made or
    // closed); 0 when none came.
    uint64_t lastStructureEventOf(const std::string& busName, const std::vector<std::string>& paths);
    // The same, unless another thread holds the connection (its batch reads them meanwhile).
    void readEventsUnlessBusy();
    // Counts a change of this process's making that reached the app by no call (what a read of it
    // shows changed), so that no read of the app before it answers the next one.
    void countChange(const std::string& busName);
    // Waits until the app on `busName` has sent a change event (a move or resize aside) after this
    // process's latest call that may have changed it, and then none for `quiet`; never past `bound`
    // after that call. Returns at once when no such call was made within `bound`.
    void awaitChangesAfterOwnCall(const std::string& busName, std::chrono::milliseconds bound,
                                  std::chrono::milliseconds quiet);

    // Apps whose toolkit answers org.freedesktop.DBus.Properties.GetAll of an object's
    // org.a11y.atspi.Accessible interface (GTK 3 and 4): one call then reads its name and its
    // description. Qt 5 apps end on that call, so no app is asked it until its toolkit is known.
    void noteAnswersGetAll(const std::string& busName);
    bool answersGetAll(const std::string& busName);

    // Whether a recent call to this bus name timed out and the app has not answered since.
    bool isUnresponsive(const std::string& busName);
    void markUnresponsive(const std::string& busName);

private:
    AtspiBus(std::string address, DBusConnection* wire);
    std::string address_;

    // The processes behind those bus names, asked of the bus in one batch and remembered.
    std::vector<std::optional<pid_t>> askProcessesOf(const std::vector<std::string>& busNames);
    // Sends one message and waits at most `timeout` for its reply.
    AtspiReply sendAndWait(DBusMessage* message, const char* replySignature, std::chrono::milliseconds timeout);
    std::mutex mutex_;
    std::unordered_map<std::string, pid_t> pids_;
    std::unordered_set<std::string> answersGetAll_;
    // Whether the app answers a short question now (any reply but a time-out or a lost connection).
    bool answersNow(const std::string& busName);

    struct UnresponsiveMark {
        std::chrono::steady_clock::time_point until;      // treated as not answering until then
        std::chrono::steady_clock::time_point nextProbe;  // asked again from then on
    };
    std::unordered_map<std::string, UnresponsiveMark> unresponsiveUntil_;
    // The connection; one batch or call at a time. A batch asks a short question of an app it
    // treats as not answering while it holds the connection, hence the recursive lock.
    DBusConnection* wire_ = nullptr;
    std::recursive_mutex wireMutex_;
    // Pops what the batch connection has read; replies awaited go to `reply`. Holds wireMutex_.
    void takeMessages(const std::function<void(DBusMessagePtr)>& reply);
    // A call that may change the app counts as the app's event.
    void noteOwnChange(const std::string& busName, const std::string& method);
    uint64_t events_ = 0;
    std::unordered_map<std::string, uint64_t> lastEvents_;
    AtspiStructureEvents structureEvents_;
    // When this process last made a call that may change an app, and when the app last sent an
    // event of a change of its contents or states (not of where an object is).
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastOwnChangeAt_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastContentEventAt_;
};

// Maps the name of a failed D-Bus call's error ("org.freedesktop.DBus.Error.UnknownMethod") onto
// the accessibility error numbers: time-outs and lost connections are "cannot complete", an app or
// object that is gone is an invalid element, a missing interface, method or property is an
// unsupported attribute.
AXError axErrorForDBusErrorName(const char* name);

}  // namespace tactory
