#include "TactoryCommandSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tactory {
namespace {

// The C stream that writes to `descriptor`, when it is one of the standard ones.
FILE* standardStreamOf(int descriptor) {
    if (descriptor == STDOUT_FILENO) return stdout;
    if (descriptor == STDERR_FILENO) return stderr;
    return nullptr;
}

// Writes `text` and a line feed to a descriptor; false (with errno set) when it refuses them.
bool writeLine(int descriptor, std::string_view text) {
    if (FILE* stream = standardStreamOf(descriptor)) std::fflush(stream);
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    size_t written = 0;
    while (written < line.size()) {
        ssize_t count = ::write(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = EIO;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

void FileDescriptorCommandSink::printLine(std::string_view text) {
    if (!writeLine(output_, text)) {
        throw std::runtime_error(std::string("Unable to write to standard output: ") + std::strerror(errno));
    }
}

void FileDescriptorCommandSink::printErrorLine(std::string_view text) noexcept {
    try {
        writeLine(error_, text);
    } catch (...) {
        // Out of memory for the line: nothing can be reported.
    }
}

void CapturingCommandSink::printLine(std::string_view text) {
    standardOutput_.append(text).push_back('\n');
}

void CapturingCommandSink::printErrorLine(std::string_view text) noexcept {
    try {
        standardError_.append(text).push_back('\n');
    } catch (...) {
        // Out of memory for the line: nothing can be reported.
    }
}

}  // namespace tactory
