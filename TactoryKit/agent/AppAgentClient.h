#pragma once

// The command line's end of one connection to the app agent.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "AppAgentLine.h"
#include "AppAgentSocket.h"

namespace tactory {

class AppAgentSocketClient {
public:
    // A client over the socket at `path`, or nothing when no agent listens there. Throws
    // ComputerUseError::message when the socket file or the process behind it belongs to another
    // user, or the file is open to others: such an agent is never spoken to.
    // `busy` (when given) is set when something listens there but takes no connection: an agent
    // that is stopped or wedged with its queue of pending connections full.
    static std::unique_ptr<AppAgentSocketClient> connect(const std::string& path, bool* busy = nullptr);

    // Sends one request and returns the response object (see decodeAppAgentResponse for the
    // failures). Waits at most `responseTimeout` for the response to begin (absent: as long as the
    // agent keeps the connection open, since tool work takes the time it takes).
    nlohmann::json request(const nlohmann::json& request,
                           std::optional<Milliseconds> responseTimeout = std::nullopt);

    // How the last request ended. After `lostAfterSending` the agent had the whole request when it
    // went away, so the request may have been carried out; after `refused` the connection goes on.
    enum class Outcome { answered, refused, notSent, lostAfterSending, timedOut };
    Outcome lastOutcome() const { return lastOutcome_; }
    // Whether the connection can carry another request.
    bool usable() const { return lastOutcome_ == Outcome::answered || lastOutcome_ == Outcome::refused; }

    // Whether the agent belongs to the bundle and is not older than its executable. Failures of the
    // request propagate.
    bool isCurrentAgent(const std::string& bundlePath);

    explicit AppAgentSocketClient(FileDescriptor socket);

private:
    FileDescriptor socket_;
    AgentLineReader reader_;
    Outcome lastOutcome_ = Outcome::answered;
};

// The text a forwarded request answers when its agent went away after it had the whole request.
extern const char* const appAgentLostAfterSendingMessage;

}  // namespace tactory
