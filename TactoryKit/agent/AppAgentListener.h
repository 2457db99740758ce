#pragma once

// The agent's listening socket and its accept loop: one thread accepts, and every connection of
// this user gets a thread of its own; connections are served in parallel, up to a bound. A
// connection over the bound, or one for which no thread can be made, is answered with an error line
// and closed: the agent never ends for a client's sake.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "AppAgentProtocol.h"
#include "AppAgentSocket.h"

namespace tactory {

class AppAgentSocketListener {
public:
    // Listens on `path` (see listenOnLocalSocket for the failures).
    // At most `maxConnections` connections are served at once.
    explicit AppAgentSocketListener(const std::string& path, size_t maxConnections = maxServedConnections);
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
    // The connections being served now.
    size_t activeConnections() const;

    static constexpr size_t maxServedConnections = 64;

private:
    void startServing(const std::function<void(FileDescriptor connection)>& serve, FileDescriptor connection);

    std::string path_;
    ListeningSocket socket_;
    size_t maxConnections_;
    // Shared with the connection threads, which may outlive a stopped listener.
    std::shared_ptr<std::atomic<size_t>> active_ = std::make_shared<std::atomic<size_t>>(0);
    std::atomic<bool> running_{true};
    std::thread acceptThread_;
};

// Reads requests from one connection and writes one response line each until the client closes,
// stalls mid-line, or stops reading. `respond` maps a request line to its response line; a line over
// the request limit gets an error response and the connection goes on. After each response is
// written, `stopAfterResponse` says whether the connection ends there (after a terminate).
// `maxLineBytes` is the request bound.
void serveAppAgentConnection(int fd, const std::function<std::string(std::string_view line)>& respond,
                             const std::function<bool()>& stopAfterResponse,
                             size_t maxLineBytes = AppAgentLimits::maxRequestLineBytes);

}  // namespace tactory
