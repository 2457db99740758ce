#include "AppAgentSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "AppAgentSocketName.h"
#include "TactoryCLI.h"

namespace tactory {
namespace {

bool fillAddress(const std::string& path, sockaddr_un& address) {
    // The comparison with sun_path is strict, so at least one byte stays free for the closing zero
    // that memset leaves behind the copied path.
    if (path.empty() || path.size() > tactoryAppAgentSocketPathLimit || path.size() >= sizeof address.sun_path) return false;
    // lstat() and unlink() stop at the first zero byte, so a path with one inside would name a
    // different file for them.
    if (path.find('\0') != std::string::npos) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

[[noreturn]] void throwSystemError(const std::string& what, int error) {
    // An error of 0 would read as success, so EIO takes its place.
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

// A negative number means that no descriptor is held, so nothing is closed.
void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat status {};
    // lstat() describes a symbolic link itself and not its target, which matches unlink(), since
    // that removes the link too. Any failure, not just a missing file, gives no identity.
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

bool removeFileIfStill(const std::string& path, const FileIdentity& identity) {
    // The directory is private to this user, so between this check and the removal only this
    // user's own processes can change the file, and they take the launch lock first.
    if (fileIdentity(path) != identity) return false;
    return ::unlink(path.c_str()) == 0;
}

LocalSocketConnection connectLocalSocketWithin(const std::string& path, int timeoutMilliseconds) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) return {};
    // Non-blocking, so that a listener whose queue is full (a stopped agent) makes the connect fail
    // with EAGAIN at once instead of blocking it for as long as the listener accepts nothing.
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 0));
    for (;;) {
        int result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (result == 0) break;
        int error = errno;
        if (error == EINTR) continue;
        if (error == EINPROGRESS) {
            pollfd entry{socket.get(), POLLOUT, 0};
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return {{}, true};
            int failure = 0;
            socklen_t length = sizeof failure;
            if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) return {};
            break;
        }
        if (error != EAGAIN) return {};
        if (std::chrono::steady_clock::now() >= deadline) return {{}, true};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return {std::move(socket), false};
}

FileDescriptor connectLocalSocket(const std::string& path) {
    return connectLocalSocketWithin(path, localSocketConnectTimeoutMilliseconds).descriptor;
}

bool localSocketHasListener(const std::string& path) {
    auto connection = connectLocalSocketWithin(path, localSocketConnectTimeoutMilliseconds);
    return connection.descriptor.valid() || connection.busy;
}

std::optional<uid_t> peerUserID(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A result of another size would leave the credentials partly unfilled, so it counts as
    // unreadable.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

// No text means the peer is accepted. An unreadable user is a problem too, and there is no
// exception for root: with self 1000, a peer with uid 0 is refused.
std::optional<std::string> peerUserProblem(std::optional<uid_t> peer, uid_t self) {
    if (!peer) return "the peer's user cannot be read";
    if (*peer != self) {
        return "the peer runs as uid " + std::to_string(*peer) + ", not as this user (uid " + std::to_string(self) + ")";
    }
    return std::nullopt;
}

ListeningSocket listenOnLocalSocket(const std::string& path) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) throwSystemError("socket", errno);
    sockaddr_un address{};
    if (path.size() > tactoryAppAgentSocketPathLimit || !fillAddress(path, address)) {
        throw TactoryCLIError("Socket path is too long: " + path);
    }
    auto bindSocket = [&] { return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); };
    if (bindSocket() != 0) {
        int error = errno;
        if (error != EADDRINUSE) throwSystemError("bind " + path, error);
        // A socket file is in the way. It is removed only when nobody listens on it any more, and
        // only if it is still the same file after that check.
        auto identity = fileIdentity(path);
        if (localSocketHasListener(path))
            throwSystemError("bind " + path + " (an app agent listens there)", EADDRINUSE);
        if (identity) removeFileIfStill(path, *identity);
        if (bindSocket() != 0) throwSystemError("bind " + path, errno);
    }
    auto identity = fileIdentity(path);
    if (!identity) throwSystemError("stat " + path, errno);
    if (::listen(socket.get(), 16) != 0) {
        int error = errno;
        removeFileIfStill(path, *identity);
        throwSystemError("listen " + path, error);
    }
    if (::chmod(path.c_str(), 0600) != 0) {
        int error = errno;
        removeFileIfStill(path, *identity);
        throwSystemError("chmod " + path, error);
    }
    return {std::move(socket), *identity};
}

}  // namespace tactory
