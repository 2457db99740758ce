/*
 * Carries method calls to accessible apps over one libdbus connection and turns each reply or
 * failure into a message or an AXError. Single calls go through sendAndWait; batches go through
 * converse, which matches replies to calls by serial and lets a callback add further calls.
 * Whichever thread pops messages off the connection also counts the change signals among them, so
 * later reads can tell whether an app changed. wireMutex_ guards the connection and the event
 * records, mutex_ the marks, process ids and GetAll names. A thread may take mutex_ while holding
 * wireMutex_, but not the other way round.
 */
#include "AtspiBus.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

#include "BusReconnection.h"
#include "DBusBusConnection.h"

namespace tactory {
namespace {

// How long a call must have waited before its app counts as not answering.
constexpr std::chrono::milliseconds unresponsiveAfter{250};

// How long an app that let a call time out is treated as not answering.
constexpr std::chrono::milliseconds unresponsivePeriod{3000};

// How often an app that is treated as not answering is asked whether it answers again, and how long
// that question may take.
constexpr std::chrono::milliseconds probeInterval{500};
constexpr std::chrono::milliseconds probeTimeout{250};

// Keeps the bound within 1 ms to 60 s: 0 becomes 1 and 90 s becomes 60000. A negative number must
// not get through, because libdbus reads -1 as its own default timeout.
int timeoutMilliseconds(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::clamp<int64_t>(timeout.count(), 1, 60'000));
}

}  // namespace

// Which names map to cannotComplete matters beyond the error shown: call marks an app as
// unresponsive on that value, and answersNow takes any other error as a sign of life.
AXError axErrorForDBusErrorName(const char* name) {
    static const std::pair<const char*, AXError> table[] = {
        {DBUS_ERROR_TIMEOUT, AXError::cannotComplete},
        {DBUS_ERROR_TIMED_OUT, AXError::cannotComplete},
        {DBUS_ERROR_NO_REPLY, AXError::cannotComplete},
        {DBUS_ERROR_DISCONNECTED, AXError::cannotComplete},
        {DBUS_ERROR_LIMITS_EXCEEDED, AXError::cannotComplete},
        {DBUS_ERROR_SERVICE_UNKNOWN, AXError::invalidUIElement},
        {DBUS_ERROR_NAME_HAS_NO_OWNER, AXError::invalidUIElement},
        {DBUS_ERROR_UNKNOWN_OBJECT, AXError::invalidUIElement},
        {DBUS_ERROR_UNKNOWN_METHOD, AXError::attributeUnsupported},
        {DBUS_ERROR_UNKNOWN_INTERFACE, AXError::attributeUnsupported},
        {DBUS_ERROR_UNKNOWN_PROPERTY, AXError::attributeUnsupported},
        {DBUS_ERROR_PROPERTY_READ_ONLY, AXError::attributeUnsupported},
        {DBUS_ERROR_INVALID_ARGS, AXError::illegalArgument},
    };
    for (const auto& [known, error] : table) {
        if (name && std::strcmp(name, known) == 0) return error;
    }
    // A null name and a name outside the table both end here, and so do not count as a time-out.
    return AXError::failure;
}

// Writes `problem` only on failure. On success the new object owns the connection and closes it in
// its destructor.
std::unique_ptr<AtspiBus> AtspiBus::connect(const std::string& address, std::string& problem) {
    std::string error;
    DBusConnection* wire = openBusConnection(address, error);
    if (!wire) {
        problem = "The accessibility bus at " + address + " cannot be reached: " + error;
        return nullptr;
    }
    // The apps' change events come on the batch connection, which reads them with the replies.
    for (const char* rule : {"type='signal',interface='org.a11y.atspi.Event.Object'",
                             "type='signal',interface='org.a11y.atspi.Event.Window'"}) {
        // With a null error argument libdbus does not wait for the bus to confirm the rule, so
        // connecting costs no round trip here, and a refused rule goes unreported.
        dbus_bus_add_match(wire, rule, nullptr);
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<AtspiBus>(new AtspiBus(address, wire));
}

AtspiBus::AtspiBus(std::string address, DBusConnection* wire) : address_(std::move(address)), wire_(wire) {}

bool AtspiBus::lost() {
    std::lock_guard lock(wireMutex_);
    return busConnectionLost(wire_);
}

AtspiBus::~AtspiBus() { closeBusConnection(wire_); }

// Follows a mark through its life. For an app marked at 0 ms, a query at 300 ms returns true
// without asking; one at 600 ms moves the next probe to 1100 ms and asks; one at 3000 ms or later
// drops the mark unasked. A failed probe does not extend the mark.
bool AtspiBus::isUnresponsive(const std::string& busName) {
    auto now = std::chrono::steady_clock::now();
    {
        // The lock ends with this block, before the probe. The probe takes wireMutex_, and
        // converse takes mutex_ while holding wireMutex_, so keeping mutex_ here could deadlock
        // two threads.
        std::lock_guard lock(mutex_);
        auto found = unresponsiveUntil_.find(busName);
        if (found == unresponsiveUntil_.end()) return false;
        if (now >= found->second.until) {
            unresponsiveUntil_.erase(found);
            return false;
        }
        if (now < found->second.nextProbe) return true;
        // Moved on before the lock is released, so that other threads asking during the probe get
        // true at once instead of sending probes of their own.
        found->second.nextProbe = now + probeInterval;
    }
    // An app that was stopped and runs again answers long before its mark runs out: it is asked
    // whether it answers now, with a short time bound, at most every `probeInterval`.
    if (!answersNow(busName)) return true;
    std::lock_guard lock(mutex_);
    unresponsiveUntil_.erase(busName);
    return false;
}

// Goes straight to sendAndWait, because call would ask isUnresponsive about the same app again.
bool AtspiBus::answersNow(const std::string& busName) {
    // A question its toolkit answers on the app's own main loop, as every read is: the D-Bus
    // library's Peer.Ping would be answered by its worker thread even while the app hangs.
    DBusMessagePtr question = atspiMethodCall(busName, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRole");
    if (!question) return false;
    AtspiReply reply = sendAndWait(question.get(), nullptr, probeTimeout);
    // An error reply is still a reply: an unknown object, for example, maps to invalidUIElement
    // and counts as answering.
    return reply.ok() || reply.error != AXError::cannotComplete;
}

void AtspiBus::noteAnswersGetAll(const std::string& busName) {
    std::lock_guard lock(mutex_);
    answersGetAll_.insert(busName);
}

bool AtspiBus::answersGetAll(const std::string& busName) {
    std::lock_guard lock(mutex_);
    return answersGetAll_.count(busName) > 0;
}

// Overwrites an earlier mark, so both the 3000 ms period and the 500 ms wait for the first probe
// start again from now.
void AtspiBus::markUnresponsive(const std::string& busName) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    unresponsiveUntil_[busName] = {now + unresponsivePeriod, now + probeInterval};
}

namespace {
// Whether a method only reads: the getters of AT-SPI and of properties.
bool onlyReads(const std::string& method) { return method.rfind("Get", 0) == 0 || method == "Contains"; }
}  // namespace

// Gives the change its number and time before the call goes out, so events the call sets off are
// numbered after it. "GetRole" and "Contains" leave no trace; any name that onlyReads does not
// recognise counts as a change. Only call and send come here, not the batches.
void AtspiBus::noteOwnChange(const std::string& busName, const std::string& method) {
    if (onlyReads(method)) return;
    std::lock_guard lock(wireMutex_);
    lastEvents_[busName] = ++events_;
    lastOwnChangeAt_[busName] = std::chrono::steady_clock::now();
}

AtspiReply AtspiBus::call(AtspiCall call, std::chrono::milliseconds timeout) {
    noteOwnChange(call.busName, call.method);
    // This check may itself spend up to `probeTimeout` on a probe, on top of `timeout`.
    if (isUnresponsive(call.busName)) return {nullptr, AXError::cannotComplete};
    DBusMessagePtr message = atspiCallMessage(call);
    if (!message) return {nullptr, AXError::illegalArgument};
    AtspiReply reply = sendAndWait(message.get(), call.replySignature, timeout);
    // Only cannotComplete marks the app. Other errors mean that something answered, or that the
    // reply had the wrong signature.
    if (!reply.ok() && reply.error == AXError::cannotComplete) markUnresponsive(call.busName);
    return reply;
}

// Neither checks nor sets the unresponsive mark; that is left to call, which lets answersNow use
// this for an app that is marked.
AtspiReply AtspiBus::sendAndWait(DBusMessage* message, const char* replySignature, std::chrono::milliseconds timeout) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessagePtr answer;
    {
        std::lock_guard lock(wireMutex_);
        // libdbus turns an error reply into `error` and returns null. Signals that arrive during
        // the wait stay in its queue until takeMessages pops them.
        answer.reset(dbus_connection_send_with_reply_and_block(wire_, message, timeoutMilliseconds(timeout), &error));
    }
    AtspiReply reply;
    if (!answer) {
        // Without an error name, the connection itself gave up: nothing came back in time.
        reply.error = dbus_error_is_set(&error) ? axErrorForDBusErrorName(error.name) : AXError::cannotComplete;
    } else if (replySignature && std::strcmp(dbus_message_get_signature(answer.get()), replySignature) != 0) {
        // An app that answers with the wrong types is treated as not having the attribute.
        reply.error = AXError::failure;
    } else {
        reply.message = std::move(answer);
    }
    dbus_error_free(&error);
    return reply;
}

// Does not look at the unresponsive mark, since there is no reply to wait for. A message that
// cannot be built is dropped silently.
void AtspiBus::send(AtspiCall call) {
    noteOwnChange(call.busName, call.method);
    DBusMessagePtr message = atspiCallMessage(call);
    if (!message) return;
    dbus_message_set_no_reply(message.get(), TRUE);
    std::lock_guard lock(wireMutex_);
    // Flushing blocks until the outgoing queue is written, so the call does not linger there until
    // the connection is next used.
    if (dbus_connection_send(wire_, message.get(), nullptr)) dbus_connection_flush(wire_);
}

// The names must already be valid, as atspiCallMessage checks for its callers' names. Without the
// auto-start flag cleared, a call to a name nobody owns could make the bus launch a service.
DBusMessagePtr atspiMethodCall(const std::string& busName, const std::string& objectPath, const char* interface,
                               const char* method) {
    DBusMessagePtr message(dbus_message_new_method_call(busName.c_str(), objectPath.c_str(), interface, method));
    if (message) dbus_message_set_auto_start(message.get(), FALSE);
    return message;
}

namespace {

// Appends one argument; false when libdbus refuses it (a text that is not UTF-8, no memory).
bool appendArgument(DBusMessageIter* iter, const DBusArgument& argument) {
    auto appendString = [](DBusMessageIter* to, const std::string& text) {
        // c_str() ends at the first NUL, so the UTF-8 check sees only the text before it; the
        // search covers the rest. "ab\0cd" would otherwise go out as "ab".
        if (!dbus_validate_utf8(text.c_str(), nullptr) || text.find('\0') != std::string::npos) return false;
        const char* value = text.c_str();
        return bool(dbus_message_iter_append_basic(to, DBUS_TYPE_STRING, &value));
    };
    if (const auto* number = std::get_if<int32_t>(&argument)) {
        return dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, number);
    }
    if (const auto* number = std::get_if<uint32_t>(&argument)) {
        return dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, number);
    }
    if (const auto* number = std::get_if<double>(&argument)) {
        return dbus_message_iter_append_basic(iter, DBUS_TYPE_DOUBLE, number);
    }
    if (const auto* text = std::get_if<std::string>(&argument)) return appendString(iter, *text);
    DBusMessageIter inner;
    if (const auto* texts = std::get_if<std::vector<std::string>>(&argument)) {
        if (!dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &inner)) return false;
        // After the first refused text the rest are skipped: with a bad second text out of three,
        // the third is not tried. An opened container must be either closed or abandoned, hence
        // the two exits.
        bool appended = true;
        for (const auto& text : *texts) appended = appended && appendString(&inner, text);
        if (!appended) {
            dbus_message_iter_abandon_container(iter, &inner);
            return false;
        }
        return dbus_message_iter_close_container(iter, &inner);
    }
    // The checks above have ruled out the other alternatives. A type added to DBusArgument needs
    // its own branch before this line, or std::get throws.
    const auto& boxed = std::get<DBusVariantDouble>(argument);
    if (!dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, DBUS_TYPE_DOUBLE_AS_STRING, &inner)) return false;
    if (!dbus_message_iter_append_basic(&inner, DBUS_TYPE_DOUBLE, &boxed.value)) {
        dbus_message_iter_abandon_container(iter, &inner);
        return false;
    }
    return dbus_message_iter_close_container(iter, &inner);
}

}  // namespace

DBusMessagePtr atspiCallMessage(const AtspiCall& call) {
    // libdbus takes invalid names as a programming error: they are checked first.
    if (!dbus_validate_bus_name(call.busName.c_str(), nullptr) || !dbus_validate_path(call.objectPath.c_str(), nullptr) ||
        !dbus_validate_interface(call.interface.c_str(), nullptr) || !dbus_validate_member(call.method.c_str(), nullptr)) {
        return nullptr;
    }
    DBusMessagePtr message = atspiMethodCall(call.busName, call.objectPath, call.interface.c_str(), call.method.c_str());
    if (!message) return nullptr;
    DBusMessageIter iter;
    dbus_message_iter_init_append(message.get(), &iter);
    for (const auto& argument : call.arguments) {
        // The half-filled message is released by its owner on return, so a call does not go out
        // with arguments missing.
        if (!appendArgument(&iter, argument)) return nullptr;
    }
    return message;
}

std::vector<AtspiWireReply> AtspiBus::exchange(std::vector<AtspiWireCall> calls,
                                               std::chrono::steady_clock::time_point deadline, bool blameSlowApps) {
    // Sized before `calls` is moved away. converse answers each index once, in order of arrival,
    // and the index puts the reply back in the order of its call.
    std::vector<AtspiWireReply> replies(calls.size());
    converse(std::move(calls), [&](size_t index, AtspiWireReply reply, std::vector<AtspiWireCall>&) {
        replies[index] = std::move(reply);
    }, deadline, blameSlowApps);
    return replies;
}

// Runs on the calling thread and holds wireMutex_ to the end, callbacks included, so other
// threads' calls wait. Every answer, real or failed, passes through `ready`, and only handOver
// calls `answered`.
void AtspiBus::converse(std::vector<AtspiWireCall> calls, const Answered& answered,
                        std::chrono::steady_clock::time_point deadline, bool blameSlowApps) {
    using Clock = std::chrono::steady_clock;
    if (calls.empty()) return;
    std::vector<AtspiWireCall> sent;  // every call of the conversation, by index
    auto busNameOf = [&](size_t index) -> std::string {
        const char* destination = dbus_message_get_destination(sent[index].message.get());
        return destination ? destination : "";
    };
    // Maps the serial libdbus gave each call still out to its index in `sent`.
    std::unordered_map<dbus_uint32_t, size_t> awaited;
    std::deque<std::pair<size_t, AtspiWireReply>> ready;  // answers not handed over yet
    // Remembers the verdict for each bus name, so a batch of many calls to one app checks its
    // mark, and possibly probes it, only once.
    std::unordered_map<std::string, bool> unresponsive;
    std::unordered_map<std::string, bool> answeredBy;
    bool closed = false;
    std::lock_guard lock(wireMutex_);
    auto send = [&](std::vector<AtspiWireCall>& batch) {
        for (auto& call : batch) {
            // Indices run on across batches: after three initial calls (0 to 2), the first two
            // added get 3 and 4.
            size_t index = sent.size();
            sent.push_back(std::move(call));
            DBusMessage* message = sent[index].message.get();
            if (!message) {
                // Failures are queued rather than handed over here, so each call still gets its
                // answer without `answered` being entered from within send.
                ready.emplace_back(index, AtspiWireReply{nullptr, AXError::failure});
                continue;
            }
            std::string busName = busNameOf(index);
            auto known = unresponsive.find(busName);
            // Once the conversation is closed the check is skipped, because a probe would add
            // waiting after the deadline.
            if (known == unresponsive.end()) known = unresponsive.emplace(busName, !closed && isUnresponsive(busName)).first;
            dbus_uint32_t serial = 0;
            if (closed || known->second || !dbus_connection_send(wire_, message, &serial)) {
                ready.emplace_back(index, AtspiWireReply{nullptr, AXError::cannotComplete});
                continue;
            }
            awaited[serial] = index;
        }
        batch.clear();
    };
    std::vector<AtspiWireCall> more;
    auto handOver = [&] {
        // The queue can grow while it drains: `answered` may add calls, and those that fail to go
        // out land in `ready` at once.
        while (!ready.empty()) {
            auto [index, reply] = std::move(ready.front());
            ready.pop_front();
            answered(index, std::move(reply), more);
            if (!more.empty()) send(more);
        }
    };
    auto startedAt = Clock::now();
    auto lastAnswer = startedAt;
    auto collect = [&](DBusMessagePtr owned) {
        DBusMessage* message = owned.get();
        int type = dbus_message_get_type(message);
        auto found = awaited.find(dbus_message_get_reply_serial(message));
        if (found == awaited.end()) return;  // a late reply to an earlier batch
        size_t index = found->second;
        awaited.erase(found);
        // An error reply counts as an answer too, which keeps the app from being blamed below.
        answeredBy[busNameOf(index)] = true;
        // Each answer, from whichever app, renews the time the batch may go on waiting.
        lastAnswer = Clock::now();
        AtspiWireReply reply;
        const char* wanted = sent[index].replySignature;
        if (type == DBUS_MESSAGE_TYPE_ERROR) {
            reply.error = axErrorForDBusErrorName(dbus_message_get_error_name(message));
        } else if (wanted && std::strcmp(dbus_message_get_signature(message), wanted) != 0) {
            // An app that answers with the wrong types is treated as not having the attribute.
            reply.error = AXError::failure;
        } else {
            reply.message = std::move(owned);
        }
        ready.emplace_back(index, std::move(reply));
    };
    // Replies are read off the socket while the calls are still being written: an app answers
    // the first calls before the last are sent, and neither side may wait for the other.
    send(calls);
    // The clocks start again after sending, since probes of marked apps may have used up time in
    // which no reply was being waited for.
    startedAt = Clock::now();
    lastAnswer = startedAt;
    while (true) {
        handOver();
        if (awaited.empty()) break;
        // The wait ends at the earlier of two bounds. With the deadline 5 s after the start and
        // the last answer at 0.2 s, it stops at 1.2 s unless another answer comes.
        auto bound = std::min(deadline, lastAnswer + callTimeout);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count();
        if (left <= 0) break;
        // Answers may wait read already: a short question to an app asked during the batch reads
        // what arrives meanwhile.
        if (dbus_connection_get_dispatch_status(wire_) != DBUS_DISPATCH_DATA_REMAINS &&
            !dbus_connection_read_write(wire_, static_cast<int>(left))) {
            break;
        }
        takeMessages(collect);
        if (!dbus_connection_get_is_connected(wire_)) break;
    }
    bool waitedLong = Clock::now() - startedAt >= unresponsiveAfter;

    // An app that answered part of a long batch is busy, not hung.
    closed = true;
    for (const auto& [serial, index] : awaited) {
        ready.emplace_back(index, AtspiWireReply{nullptr, AXError::cannotComplete});
        std::string busName = busNameOf(index);
        // A batch whose deadline left it no real time to wait says nothing about the app.
        if (blameSlowApps && waitedLong && !answeredBy[busName] && !unresponsive[busName]) {
            unresponsive[busName] = true;
            markUnresponsive(busName);
        }
    }
    awaited.clear();
    handOver();
}

// The caller must hold wireMutex_. Replies and errors go to `reply`, signals are recorded here,
// and other messages are dropped.
void AtspiBus::takeMessages(const std::function<void(DBusMessagePtr)>& reply) {
    while (DBusMessage* message = dbus_connection_pop_message(wire_)) {
        DBusMessagePtr owned(message);
        int type = dbus_message_get_type(message);
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
            reply(std::move(owned));
        } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_get_sender(message)) {
            // The bus fills in the sender, for an app its unique name such as ":1.42", so the
            // event records are keyed by that name.
            lastEvents_[dbus_message_get_sender(message)] = ++events_;
            const char* detail = nullptr;
            DBusMessageIter args;
            // The first argument is read only if it is a string; otherwise `detail` stays null.
            // The text belongs to the message and lives as long as `owned`.
            if (dbus_message_iter_init(message, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&args, &detail);
            }
            const char* path = dbus_message_get_path(message);
            structureEvents_.note(dbus_message_get_sender(message), path ? path : "",
                                  atspiStructureChangeOf(dbus_message_get_interface(message), dbus_message_get_member(message), detail),
                                  events_);
            const char* member = dbus_message_get_member(message);
            // A move or resize still counts in `lastEvents_`, but leaves the time that
            // awaitChangesAfterOwnCall watches untouched.
            if (!member || std::strcmp(member, "BoundsChanged") != 0) {
                lastContentEventAt_[dbus_message_get_sender(message)] = std::chrono::steady_clock::now();
            }
        }
    }
}

void AtspiBus::readEvents() {
    std::lock_guard lock(wireMutex_);
    dbus_connection_read_write(wire_, 0);
    // Replies popped here are thrown away; with the lock held, no other thread is waiting for one.
    // A callback inside converse must not call this: the recursive lock would let it in, and
    // replies its own batch awaits would be lost.
    takeMessages([](DBusMessagePtr) {});
}

void AtspiBus::readEventsUnlessBusy() {
    // Gives up instead of waiting when another thread has the connection, so the caller is not
    // held for the length of that thread's batch.
    std::unique_lock lock(wireMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    dbus_connection_read_write(wire_, 0);
    takeMessages([](DBusMessagePtr) {});
}

// With a bound of 500 ms, a quiet time of 50 ms, and events 120 and 150 ms after the call, this
// returns at the first check from 200 ms on. Without any event, or with events less than 50 ms
// apart throughout, it returns at about 500 ms.
void AtspiBus::awaitChangesAfterOwnCall(const std::string& busName, std::chrono::milliseconds bound,
                                        std::chrono::milliseconds quiet) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point actedAt;
    {
        std::lock_guard lock(wireMutex_);
        auto own = lastOwnChangeAt_.find(busName);
        if (own == lastOwnChangeAt_.end()) return;
        actedAt = own->second;
    }
    // Counted from the call, not from now: if the bound has already passed, the loop is not
    // entered.
    Clock::time_point until = actedAt + bound;
    while (Clock::now() < until) {
        {
            // The connection is held only to read what came: other threads' batches go on meanwhile.
            std::lock_guard lock(wireMutex_);
            if (!dbus_connection_get_is_connected(wire_)) return;
            dbus_connection_read_write(wire_, 0);
            takeMessages([](DBusMessagePtr) {});
            auto event = lastContentEventAt_.find(busName);
            // An event from before the call says nothing about its effect, so only a later one can
            // start the quiet time.
            if (event != lastContentEventAt_.end() && event->second > actedAt && Clock::now() - event->second >= quiet) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Raises the count without setting a time in `lastOwnChangeAt_`, so awaitChangesAfterOwnCall does
// not wait for such a change.
void AtspiBus::countChange(const std::string& busName) {
    std::lock_guard lock(wireMutex_);
    lastEvents_[busName] = ++events_;
}

uint64_t AtspiBus::eventCount() {
    std::lock_guard lock(wireMutex_);
    return events_;
}

uint64_t AtspiBus::lastStructureEventOf(const std::string& busName, const std::vector<std::string>& paths) {
    std::lock_guard lock(wireMutex_);
    return structureEvents_.latestAt(busName, paths);
}

// Numbers start at 1, so 0 means nothing was recorded for the app. A result above an earlier
// eventCount() means a change was counted since then.
uint64_t AtspiBus::lastEventOf(const std::string& busName) {
    std::lock_guard lock(wireMutex_);
    auto found = lastEvents_.find(busName);
    return found == lastEvents_.end() ? 0 : found->second;
}

std::vector<AtspiReply> AtspiBus::callAll(std::vector<AtspiCall> calls, std::chrono::steady_clock::time_point deadline,
                                          bool blameSlowApps) {
    std::vector<AtspiWireCall> wireCalls(calls.size());
    for (size_t index = 0; index < calls.size(); ++index) {
        // A call that cannot be built keeps its place as a null message, so the indices still
        // match; converse answers it with AXError::failure. Only the signature's pointer is
        // copied, so its text must outlive the batch.
        wireCalls[index] = {atspiCallMessage(calls[index]), calls[index].replySignature};
    }
    return exchange(std::move(wireCalls), deadline, blameSlowApps);
}

std::vector<std::optional<pid_t>> AtspiBus::askProcessesOf(const std::vector<std::string>& busNames) {
    std::vector<AtspiWireCall> calls;
    for (const auto& busName : busNames) calls.push_back({DBusMessagePtr(processIDQuestion(busName)), "u"});
    // The bus answers these questions, not the apps, so a slow answer must not mark anyone. The
    // exchange comes before mutex_ is taken because converse locks that mutex itself and it is not
    // recursive.
    auto replies = exchange(std::move(calls), std::chrono::steady_clock::now() + callTimeout, false);
    std::vector<std::optional<pid_t>> pids;
    std::lock_guard lock(mutex_);
    for (size_t index = 0; index < replies.size(); ++index) {
        pids.push_back(processIDAnswer(replies[index].message.get()));
        // Only a found process is remembered; a name without an answer is asked again next time.
        if (pids.back()) pids_[busNames[index]] = *pids.back();
    }
    return pids;
}

void AtspiBus::learnProcessesOf(const std::vector<std::string>& busNames) {
    std::vector<std::string> unknown;
    {
        std::lock_guard lock(mutex_);
        for (const auto& busName : busNames) {
            if (!pids_.count(busName)) unknown.push_back(busName);
        }
    }
    if (unknown.size() < 2) return;  // one is asked by processOf as well as here
    askProcessesOf(unknown);
}

std::optional<pid_t> AtspiBus::processOf(const std::string& busName) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = pids_.find(busName); found != pids_.end()) return found->second;
    }
    // One name gives exactly one reply, so front() has an element even when the question failed;
    // it is then empty.
    return askProcessesOf({busName}).front();
}

}  // namespace tactory
