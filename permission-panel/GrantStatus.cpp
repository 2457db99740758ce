#include "GrantStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

// The whole file, when it is a regular file within the bound. Opened without blocking, so a FIFO
// or a device at the path cannot hold the program, and checked on the open descriptor.
std::optional<std::string> readBoundedRegularFile(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(maxStatusFileBytes)) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
        // The file grew while it was read: larger than the bound after all.
        if (text.size() > maxStatusFileBytes) {
            ::close(descriptor);
            return std::nullopt;
        }
    }
    ::close(descriptor);
    return text;
}

bool booleanMember(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

GrantStatus GrantStatus::parse(const std::string& text) {
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    return {booleanMember(document, "accessibility"), booleanMember(document, "screenRecording")};
}

GrantStatus GrantStatus::read(const std::optional<std::string>& path) {
    if (!path) return {};
    auto text = readBoundedRegularFile(*path);
    if (!text) return {};
    return parse(*text);
}

}  // namespace corvane
