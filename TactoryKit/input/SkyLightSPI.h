#pragma once

// The window server's private event interface, as the sky_click method uses it: which of its five
// functions this desktop has, the synthetic focus that tells a background process its window has
// focus without activating the app, and the 248-byte focus record sent for it. Created once per
// service and read-only afterwards.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"

namespace tactory {

struct SkyLightSPICapability {
    std::vector<std::string> missingSymbols;  // in the order of `SkyLightSPI::symbolNames`
    friend bool operator==(const SkyLightSPICapability&, const SkyLightSPICapability&) = default;
};

struct SkyLightSyntheticFocusContext {
    ProcessSerialNumber serialNumber{};
    uint32_t windowID = 0;
    bool isFocusBegin = false;
};

// The focus record: 248 zero bytes except the length 248 at offset 4, 13 at offset 8, the window
// id (little-endian) at offsets 60 to 63, and 1 (begin) or 2 (end) at offset 138.
std::vector<uint8_t> skyLightFocusRecord(uint32_t windowID, bool isFocusBegin);

class SkyLightSPI {
public:
    static constexpr std::array<const char*, 5> symbolNames = {"SLEventPostToPid", "SLEventSetIntegerValueField",
                                                               "CGEventSetWindowLocation", "SLPSPostEventRecordTo",
                                                               "GetProcessForPID"};

    explicit SkyLightSPI(Platform& platform);

    const SkyLightSPICapability& capability() const { return capability_; }
    bool has(std::string_view symbol) const;
    // "click_method 'sky_click' is unavailable: missing private click symbols: <names>".
    std::string unavailabilityMessage() const;

    // Resolves the process's serial number, sends the focus-begin record for the window, pauses
    // 0.04 s and returns the context that ends the focus.
    SkyLightSyntheticFocusContext beginSyntheticTargetFocus(pid_t targetPID, uint32_t targetWindowID);
    // Sends one focus record.
    void postActivationCommand(const SkyLightSyntheticFocusContext& context);

    PrivateWindowEvents& events() { return events_; }

private:
    [[noreturn]] void failUnavailable() const;
    Platform& platform_;
    PrivateWindowEvents& events_;
    SkyLightSPICapability capability_;
};

}  // namespace tactory
