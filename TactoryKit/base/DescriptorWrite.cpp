/*
 * Advances past the bytes each write accepts, so a partial write resumes where it stopped, and an
 * empty text succeeds without any call.
 */
#include "DescriptorWrite.h"

#include <unistd.h>

#include <cerrno>

namespace tactory {

bool writeAllToDescriptor(int descriptor, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace tactory
