#include "AppAgentListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "AppAgentLine.h"
#include "AppAgentProtocol.h"

namespace tactory {

namespace {

// Answers a connection that will not be served with one error line, for the request it is about to
// send, and closes it. The fresh connection's buffer takes the short line at once.
void refuseConnection(FileDescriptor connection, const std::string& why) {
    writeAgentLine(connection.get(), encodeAppAgentResponse(appAgentErrorResponse(why)),
                   std::chrono::milliseconds(100));
    std::fprintf(stderr, "tactory agent: refused a connection: %s\n", why.c_str());
}

}  // namespace

AppAgentSocketListener::AppAgentSocketListener(const std::string& path, size_t maxConnections)
    : path_(path), socket_(listenOnLocalSocket(path)), maxConnections_(std::max<size_t>(maxConnections, 1)) {}

AppAgentSocketListener::~AppAgentSocketListener() { stop(); }

void AppAgentSocketListener::start(std::function<void(FileDescriptor connection)> serve) {
    acceptThread_ = std::thread([this, serve = std::move(serve)] {
        while (running_.load()) {
            pollfd entry{socket_.descriptor.get(), POLLIN, 0};
            // A short poll lets stop() end the loop without closing a descriptor under accept().
            int ready = ::poll(&entry, 1, 200);
            if (ready <= 0) continue;
            int fd = ::accept4(socket_.descriptor.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (!running_.load()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            FileDescriptor connection(fd);
            if (auto problem = peerUserProblem(peerUserID(fd), ::geteuid())) {
                std::fprintf(stderr, "tactory agent: refused a connection: %s\n", problem->c_str());
                continue;
            }
            if (active_->load() >= maxConnections_) {
                refuseConnection(std::move(connection), "The app agent serves " + std::to_string(maxConnections_) +
                                                            " connections already; try again once one of them ends.");
                continue;
            }
            startServing(serve, std::move(connection));
        }
    });
}

void AppAgentSocketListener::startServing(const std::function<void(FileDescriptor connection)>& serve,
                                          FileDescriptor connection) {
    auto active = active_;
    active->fetch_add(1);
    // The descriptor stays here until the thread runs, so a thread that cannot be made leaves it
    // to be refused.
    auto handed = std::make_shared<FileDescriptor>(std::move(connection));
    try {
        std::thread([serve, handed, active] {
            try {
                serve(std::move(*handed));
            } catch (const std::exception& error) {
                // Out of memory for one client's request: that connection ends, the agent goes on.
                std::fprintf(stderr, "tactory agent: a connection ended: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "tactory agent: a connection ended on an unknown error\n");
            }
            active->fetch_sub(1);
        }).detach();
    } catch (const std::system_error& error) {
        active->fetch_sub(1);
        refuseConnection(std::move(*handed), std::string("The app agent cannot start a thread for this connection (") +
                                                 error.what() + "); try again once other connections end.");
    }
}

size_t AppAgentSocketListener::activeConnections() const { return active_->load(); }

void AppAgentSocketListener::stop() {
    running_.store(false);
    // The join comes before the close because the loop still polls the descriptor. A repeated
    // call, as from the destructor, finds nothing left to join or close.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (socket_.descriptor.valid()) {
        socket_.descriptor.reset();
        removeFileIfStill(path_, socket_.identity);
    }
}

bool AppAgentSocketListener::ownsSocketFile() const { return fileIdentity(path_) == socket_.identity; }

void serveAppAgentConnection(int fd, const std::function<std::string(std::string_view line)>& respond,
                             const std::function<bool()>& stopAfterResponse, size_t maxLineBytes) {
    AgentLineReader reader(fd, maxLineBytes);
    for (;;) {
        // Between requests a session may rest as long as its host likes; a line that has begun
        // must keep coming.
        auto read = reader.readLine(std::nullopt, AppAgentLimits::stallTimeout);
        std::string response;
        if (read.status == AgentLineReader::Status::line) {
            response = respond(read.line);
        } else if (read.status == AgentLineReader::Status::tooLong) {
            response = encodeAppAgentResponse(appAgentErrorResponse(
                "App-agent request line is longer than " + std::to_string(maxLineBytes) + " bytes"));
        } else {
            return;
        }
        if (!writeAgentLine(fd, response, AppAgentLimits::stallTimeout)) return;
        if (stopAfterResponse && stopAfterResponse()) return;
    }
}

}  // namespace tactory
