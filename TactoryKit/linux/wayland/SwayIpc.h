#pragma once

// sway's IPC over its Unix socket: a message is "i3-ipc", the payload's length and the message type
// (both 32-bit, native byte order), then the JSON payload; the reply has the same framing. One
// connection per question, so that a restarted compositor is found again on the next one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tactory {

enum class SwayMessage : uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
};

// The framing of one message, header and payload.
std::string swayIpcFrame(SwayMessage type, const std::string& payload);

// Reads one reply frame from `bytes`: the payload when the frame is whole and of the type asked;
// absent on a short or foreign frame. `consumed` is set to the frame's length.
std::optional<std::string> swayIpcPayload(const std::string& bytes, SwayMessage type, size_t& consumed);

class SwayIpc {
public:
    explicit SwayIpc(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    // Sends one message and waits for its reply's JSON; absent, with `error()` saying why, when the
    // socket cannot be reached, the reply does not come in time or is not JSON.
    std::optional<nlohmann::json> ask(SwayMessage type, const std::string& payload = "",
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    const std::string& error() const { return error_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    std::string error_;
};

}  // namespace tactory
