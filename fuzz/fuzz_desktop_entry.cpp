// A desktop entry's text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DesktopEntries.h"

// Feeds the raw input to the desktop entry parser with a fixed name, path and German locale list,
// discarding the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tactory::parseDesktopEntry(std::string_view(reinterpret_cast<const char*>(data), size), "fuzzed",
                               "/usr/share/applications/fuzzed.desktop", {"de_DE", "de"});
    return 0;
}
