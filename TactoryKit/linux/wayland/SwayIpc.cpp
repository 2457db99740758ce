/*
 * Asks sway one question over a fresh Unix stream socket and returns the reply as parsed JSON. The
 * request is framed and sent in a loop that allows for partial writes; the received bytes then
 * gather in one string, which is offered to the frame reader before each read until a frame of the
 * wanted type is whole. One deadline, set after the connection is made, covers sending and
 * receiving together. A failure comes back as an empty result with its reason in error_, which the
 * next question clears.
 */
#include "SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tactory {
namespace {

constexpr char magic[] = "i3-ipc";
constexpr size_t magicLength = 6;
// Two 32-bit words follow the magic, so a header is 6 + 8 = 14 bytes long.
constexpr size_t headerLength = magicLength + 8;
// A tree of thousands of windows is a few megabytes; anything past this is not sway's answer.
constexpr uint32_t largestPayload = 64u << 20;

// Closes the descriptor on every return path of ask. Copying is deleted because two copies would
// close the same descriptor twice.
class Socket {
public:
    Socket() = default;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd_ = -1;
};

}  // namespace

// The length word counts the payload alone: an empty payload gives a 14-byte frame whose length is
// 0.
std::string swayIpcFrame(SwayMessage type, const std::string& payload) {
    std::string frame(magic, magicLength);
    uint32_t header[2] = {static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(type)};
    frame.append(reinterpret_cast<const char*>(header), sizeof header);
    frame += payload;
    return frame;
}

// The caller tells the empty results apart by consumed. Above 0, a whole frame of another type
// stands at the front and can be dropped; at 0, no frame could be taken. A reply with a 20-byte
// payload gives nothing until all 34 bytes are there.
std::optional<std::string> swayIpcPayload(const std::string& bytes, SwayMessage type, size_t& consumed) {
    consumed = 0;
    if (bytes.size() < headerLength || bytes.compare(0, magicLength, magic, magicLength) != 0) return std::nullopt;
    uint32_t header[2];
    // Copied rather than cast, since the bytes at offset 6 need not be aligned for a 32-bit read.
    std::memcpy(header, bytes.data() + magicLength, sizeof header);
    if (header[0] > largestPayload || bytes.size() - headerLength < header[0]) return std::nullopt;
    consumed = headerLength + header[0];
    if (header[1] != static_cast<uint32_t>(type)) return std::nullopt;
    return bytes.substr(headerLength, header[0]);
}

std::optional<nlohmann::json> SwayIpc::ask(SwayMessage type, const std::string& payload,
                                           std::chrono::milliseconds timeout) {
    error_.clear();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The array must also hold the terminating zero copied below, so a path exactly as long as the
    // array is refused.
    if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path) {
        error_ = "the IPC socket's path \"" + socketPath_ + "\" is not usable";
        return std::nullopt;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    Socket socket;
    socket.fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket.fd_ < 0 || ::connect(socket.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error_ = "sway's IPC socket " + socketPath_ + " does not accept connections (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto waitFor = [&](short events) {
        for (;;) {
            // Computed anew on each round, so a poll interrupted by a signal goes on with the time
            // left, not the full timeout.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{socket.fd_, events, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    };
    std::string frame = swayIpcFrame(type, payload);
    for (size_t sent = 0; sent < frame.size();) {
        if (!waitFor(POLLOUT)) {
            error_ = "sway did not take the IPC message in time";
            return std::nullopt;
        }
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE, which
        // would end the process by default.
        ssize_t count = ::send(socket.fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error_ = std::string("sway's IPC socket closed (") + std::strerror(errno) + ")";
            return std::nullopt;
        }
        sent += static_cast<size_t>(count);
    }
    std::string received;
    char buffer[65536];
    for (;;) {
        size_t consumed = 0;
        if (auto body = swayIpcPayload(received, type, consumed)) {
            // With exceptions turned off, malformed text gives a discarded value, which the next
            // test catches.
            auto json = nlohmann::json::parse(*body, nullptr, false);
            if (json.is_discarded()) {
                error_ = "sway's IPC reply is not JSON";
                return std::nullopt;
            }
            return json;
        }
        if (consumed > 0) {
            // An event or a reply of another type: skipped.
            received.erase(0, consumed);
            // Looks again before reading, because the bytes behind the dropped frame may already
            // hold the reply.
            continue;
        }
        // Tested only once six bytes are in: a shorter start may still grow into the magic.
        if (received.size() >= magicLength && received.compare(0, magicLength, magic, magicLength) != 0) {
            error_ = "sway's IPC socket answered something that is not its protocol";
            return std::nullopt;
        }
        if (!waitFor(POLLIN)) {
            error_ = "sway did not answer on its IPC socket in time";
            return std::nullopt;
        }
        ssize_t count = ::recv(socket.fd_, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error_ = "sway closed its IPC socket before answering";
            return std::nullopt;
        }
        received.append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace tactory
