/*
 * Wraps the window server's private functions for the background click. The constructor probes
 * which functions exist, and later calls consult that result before using the focus functions. A
 * synthetic focus is a pair of records sent to the target process: beginning it sends the first
 * and returns a context that, posted again, sends the second.
 */
#include "SkyLightSPI.h"

#include <algorithm>

#include "ComputerUseError.h"
#include "Pause.h"

namespace tactory {

std::vector<uint8_t> skyLightFocusRecord(uint32_t windowID, bool isFocusBegin) {
    std::vector<uint8_t> record(248, 0);
    record[4] = 0xF8;
    record[8] = 0x0D;
    // Lowest byte first: window 0x1234 puts 0x34 at offset 60 and 0x12 at 61.
    for (int i = 0; i < 4; ++i) record[static_cast<size_t>(60 + i)] = static_cast<uint8_t>(windowID >> (8 * i));
    record[138] = isFocusBegin ? 1 : 2;
    return record;
}

// Keeps references to the platform and its event interface, so the platform must outlive this
// object.
SkyLightSPI::SkyLightSPI(Platform& platform) : platform_(platform), events_(platform.privateWindowEvents()) {
    for (const char* name : symbolNames) {
        if (!events_.hasSymbol(name)) capability_.missingSymbols.emplace_back(name);
    }
}

// Pass only names listed in symbolNames: presence means "not found missing", so a name that was
// not probed counts as present.
bool SkyLightSPI::has(std::string_view symbol) const {
    return std::find(capability_.missingSymbols.begin(), capability_.missingSymbols.end(), symbol) ==
           capability_.missingSymbols.end();
}

std::string SkyLightSPI::unavailabilityMessage() const {
    std::string names;
    for (const auto& name : capability_.missingSymbols) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return "click_method 'sky_click' is unavailable: missing private click symbols: " + names;
}

void SkyLightSPI::failUnavailable() const { throw ComputerUseError::message(unavailabilityMessage()); }

SkyLightSyntheticFocusContext SkyLightSPI::beginSyntheticTargetFocus(pid_t targetPID, uint32_t targetWindowID) {
    if (!has("GetProcessForPID")) failUnavailable();
    SkyLightSyntheticFocusContext context;
    if (int32_t status = events_.processSerialNumber(targetPID, context.serialNumber); status != 0) {
        throw ComputerUseError::message("click_method 'sky_click' could not resolve target PID " + std::to_string(targetPID) +
                                        " to a PSN (OSStatus " + std::to_string(status) + ")");
    }
    context.windowID = targetWindowID;
    context.isFocusBegin = true;
    postActivationCommand(context);
    pause(platform_, 0.04);
    // Flipped only after the begin record was sent, so the caller ends the focus by passing the
    // returned context to postActivationCommand unchanged.
    context.isFocusBegin = false;
    return context;
}

void SkyLightSPI::postActivationCommand(const SkyLightSyntheticFocusContext& context) {
    if (!has("SLPSPostEventRecordTo")) failUnavailable();
    if (int32_t status = events_.postEventRecord(context.serialNumber, skyLightFocusRecord(context.windowID, context.isFocusBegin));
        status != 0) {
        throw ComputerUseError::message("click_method 'sky_click' synthetic target-focus event failed (OSStatus " +
                                        std::to_string(status) + ")");
    }
}

}  // namespace tactory
