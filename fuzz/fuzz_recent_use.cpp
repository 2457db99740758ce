// The recently-used file's text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LinuxWorkspace.h"

// Passes the raw input, even when empty, to the bookmark parser and ignores what it returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tactory::parseRecentBookmarkUses(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
