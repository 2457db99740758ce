#pragma once

// The local stream sockets between the command line and the app agent: connecting, listening, the
// peer's user, and the identity (device and inode) of a socket file, so that a file is removed only
// when it is still the one that was checked.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tactory {

// A descriptor closed when its owner ends.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` itself (links not followed), or nothing when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Removes the file at `path` only when it still has `identity`. True when it was removed.
bool removeFileIfStill(const std::string& path, const FileIdentity& identity);

// How long a connect may wait for a listener whose queue of pending connections is full.
inline constexpr int localSocketConnectTimeoutMilliseconds = 2000;

struct LocalSocketConnection {
    FileDescriptor descriptor;  // valid when connected
    // Something listens but took no connection within the timeout: its queue is full and it accepts
    // nothing (a stopped or wedged process).
    bool busy = false;
};

// Connects to the socket at `path`, waiting at most `timeoutMilliseconds` while the listener's
// queue is full. Not connected when nobody listens there, the file is missing or the path is longer
// than the limit. The descriptor is left blocking.
LocalSocketConnection connectLocalSocketWithin(const std::string& path, int timeoutMilliseconds);

// connectLocalSocketWithin with the default timeout; an invalid descriptor for no connection.
FileDescriptor connectLocalSocket(const std::string& path);
// Whether something listens at `path`: a connection was made, or its queue is full.
bool localSocketHasListener(const std::string& path);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUserID(int fd);
// Why a peer with this user id is refused, or nothing when it is this process's own user.
std::optional<std::string> peerUserProblem(std::optional<uid_t> peer, uid_t self);

struct ListeningSocket {
    FileDescriptor descriptor;
    FileIdentity identity;  // of the socket file this listener made
};

// Binds a listening socket at `path` (backlog 16) with mode 0600. A socket file left there by an
// agent that no longer listens is removed first; a live listener makes this fail. Throws
// TactoryCLIError "Socket path is too long: <path>" for a path over the limit, and
// std::system_error for the system's refusals.
ListeningSocket listenOnLocalSocket(const std::string& path);

}  // namespace tactory
