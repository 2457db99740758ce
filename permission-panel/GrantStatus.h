#pragma once

// What the host already knows about its permissions, from the status file it writes: a JSON object
// whose "accessibility" and "screenRecording" members are booleans.

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

struct GrantStatus {
    bool accessibility = false;
    bool screenRecording = false;

    // The file's flags; both false when the path is absent, the file cannot be read, is not a
    // regular file, is larger than `maxStatusFileBytes`, or does not hold a JSON object. A missing
    // member, or one that is not a boolean, reads as false.
    static GrantStatus read(const std::optional<std::string>& path);
    static GrantStatus parse(const std::string& text);

    bool bothGranted() const { return accessibility && screenRecording; }
    bool operator==(const GrantStatus&) const = default;
};

inline constexpr size_t maxStatusFileBytes = 64 * 1024;

}  // namespace corvane
