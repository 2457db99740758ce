/*
 * Accepts connections on a local socket from one background thread and passes each peer of this
 * user to a detached thread, which runs the caller's function. An atomic flag, true from
 * construction, ties the accept loop to stop(), which clears it, joins the thread and then gives
 * up the descriptor and the file. The line loop at the end needs no listener: it works on a bare
 * descriptor and turns requests into responses through two callbacks.
 */
#include "AppAgentListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "AppAgentLine.h"
#include "AppAgentProtocol.h"

namespace tactory {

AppAgentSocketListener::AppAgentSocketListener(const std::string& path)
    : path_(path), socket_(listenOnLocalSocket(path)) {}

AppAgentSocketListener::~AppAgentSocketListener() { stop(); }

void AppAgentSocketListener::start(std::function<void(FileDescriptor connection)> serve) {
    acceptThread_ = std::thread([this, serve = std::move(serve)] {
        while (running_.load()) {
            pollfd entry{socket_.descriptor.get(), POLLIN, 0};
            // A short poll lets stop() end the loop without closing a descriptor under accept().
            int ready = ::poll(&entry, 1, 200);
            // Zero is a timeout and a negative result an error such as EINTR; both lead back to
            // the flag, so stop() waits about 200 ms at most for an idle loop.
            if (ready <= 0) continue;
            int fd = ::accept4(socket_.descriptor.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (!running_.load()) break;
                // When accept fails for want of descriptors, the connection stays pending and poll
                // reports it again at once; the pause keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            FileDescriptor connection(fd);
            if (auto problem = peerUserProblem(peerUserID(fd), ::geteuid())) {
                std::fprintf(stderr, "tactory agent: refused a connection: %s\n", problem->c_str());
                continue;
            }
            // stop() ends accepting only: a connection already being served keeps its thread.
            std::thread(serve, std::move(connection)).detach();
        }
    });
}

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
                             const std::function<bool()>& stopAfterResponse) {
    AgentLineReader reader(fd, AppAgentLimits::maxRequestLineBytes);
    for (;;) {
        // Between requests a session may rest as long as its host likes; a line that has begun
        // must keep coming.
        auto read = reader.readLine(std::nullopt, AppAgentLimits::stallTimeout);
        std::string response;
        if (read.status == AgentLineReader::Status::line) {
            response = respond(read.line);
        } else if (read.status == AgentLineReader::Status::tooLong) {
            response = encodeAppAgentResponse(appAgentErrorResponse(
                "App-agent request line is longer than " + std::to_string(AppAgentLimits::maxRequestLineBytes) +
                " bytes"));
        } else {
            return;
        }
        if (!writeAgentLine(fd, response, AppAgentLimits::stallTimeout)) return;
        // An empty function means the connection goes on until reading or writing ends it.
        if (stopAfterResponse && stopAfterResponse()) return;
    }
}

}  // namespace tactory
