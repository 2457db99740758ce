// A simulated desktop file: loaded, or refused with a PlatformUnavailableError.

#include <cstddef>
#include <cstdint>
#include <string>

#include "SimPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto platform = tactory::makeSimPlatformFromText(std::string(reinterpret_cast<const char*>(data), size));
        platform->workspace().runningApplications();
        platform->windows().onScreenWindows();
    } catch (const tactory::PlatformUnavailableError&) {
        // A refused desktop names the place; that is the answer.
    }
    return 0;
}
