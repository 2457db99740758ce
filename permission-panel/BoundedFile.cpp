/*
 * Reads a file into memory under a size limit, checking the size once from the descriptor's status
 * and again after each chunk.
 */
#include "BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

std::optional<std::string> readBoundedRegularFile(const std::string& path, size_t maxBytes) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    // Checked on the open descriptor, so replacing the path afterwards cannot change which file is
    // read; a size equal to the bound passes.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<unsigned long long>(status.st_size) > maxBytes) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; try again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        // The text may pass the bound by at most one buffer before it is refused.
        text.append(buffer, static_cast<size_t>(count));
        // The file grew while it was read: larger than the bound after all.
        if (text.size() > maxBytes) {
            ::close(descriptor);
            return std::nullopt;
        }
    }
    ::close(descriptor);
    return text;
}

}  // namespace corvane
