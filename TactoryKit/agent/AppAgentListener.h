#pragma once

// The agent's listening socket and its accept loop: one thread accepts, and every connection of
// this user gets a thread of its own; connections are served in parallel.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "AppAgentSocket.h"

namespace tactory {

class AppAgentSocketListener {
public:
    // Listens on `path` (see listenOnLocalSocket for the failures).
    explicit AppAgentSocketListener(const std::string& path);
    ~AppAgentSocketListener();
    AppAgentSocketListener(const AppAgentSocketListener&) = delete;
    AppAgentSocketListener& operator=(const AppAgentSocketListener&) = delete;

    // Accepts on a new thread; `serve` runs on a new thread per connection and owns the descriptor.
    // A peer of another user is closed without a word.
    void start(std::function<void(FileDescriptor connection)> serve);
    // Stops accepting and removes the socket file if it is still the one this listener made.
    void stop();
    // Whether the socket file at the path is still this listener's: a later agent replaces it, and
    // removing the agent's directory removes it.
    bool ownsSocketFile() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    ListeningSocket socket_;
    std::atomic<bool> running_{true};
    std::thread acceptThread_;
};

// Reads requests from one connection and writes one response line each until the client closes,
// stalls mid-line, or stops reading. `respond` maps a request line to its response line; a line over
// the request limit gets an error response and the connection goes on. After each response is
// written, `stopAfterResponse` says whether the connection ends there (after a terminate).
void serveAppAgentConnection(int fd, const std::function<std::string(std::string_view line)>& respond,
                             const std::function<bool()>& stopAfterResponse);

}  // namespace tactory
