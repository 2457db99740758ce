/*
 * Opens the path, checks the opened descriptor, then reads it in chunks up to the bound. The
 * refusal text doubles as the failure flag: contents are set only while it is empty, so a read
 * that fails halfway yields no partial contents.
 */
#include "OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tactory {

std::string byteCountText(size_t bytes) {
    // Only exact multiples take the larger unit: 2048 gives "2 KiB", but 1536 gives "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

OutsideFileRead readOutsideFile(const std::string& path, size_t maxBytes, OutsideFileNamer namer,
                                std::optional<uid_t> requiredOwner) {
    OutsideFileRead result;
    bool regularOnly = namer == OutsideFileNamer::desktop;
    // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once instead of waiting.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0));
    if (descriptor < 0) {
        result.refusal = std::strerror(errno);
        return result;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        result.refusal = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        // Directories are refused whoever names them; the regular-file test that follows applies
        // only to the desktop's files.
        result.refusal = std::strerror(EISDIR);
    } else if (regularOnly && !S_ISREG(status.st_mode)) {
        result.refusal = "the file is not a regular file";
    } else if (requiredOwner && status.st_uid != *requiredOwner) {
        result.refusal = "the file belongs to uid " + std::to_string(status.st_uid) + ", not to this user (uid " +
                         std::to_string(*requiredOwner) + ")";
    } else if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > maxBytes) {
        result.refusal = "the file is larger than " + byteCountText(maxBytes);
    }
    // The descriptor is already open here, so a refusal by the checks must close it before
    // returning.
    if (!result.refusal.empty()) {
        ::close(descriptor);
        return result;
    }
    std::string contents;
    // The size has passed the bound check, so this reserves at most maxBytes. It is only a hint:
    // the loop reads on to the end of the file whatever size was reported, since files such as
    // those in /proc can report zero.
    if (S_ISREG(status.st_mode)) contents.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            result.refusal = std::strerror(errno);
            break;
        }
        if (count == 0) break;
        // A file that grows while it is read, or a stream, is held to the same bound.
        if (contents.size() + static_cast<size_t>(count) > maxBytes) {
            result.refusal = "the file is larger than " + byteCountText(maxBytes);
            break;
        }
        contents.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    if (result.refusal.empty()) result.contents = std::move(contents);
    return result;
}

}  // namespace tactory
