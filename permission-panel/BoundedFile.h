#pragma once

// Reading a file named on the command line without trusting it: opened without blocking, so a FIFO
// or a device at the path cannot hold the program, checked on the open descriptor to be a regular
// file, and read only up to a bound.

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// The whole file, when it is a regular file of at most `maxBytes`; nothing otherwise.
std::optional<std::string> readBoundedRegularFile(const std::string& path, size_t maxBytes);

}  // namespace corvane
