// The private window-server event interface of the simulated desktop. Every symbol is present
// unless the desktop file lists it as missing. A process's serial number is 0, 0, 0, 0 followed by
// its process id, least significant byte first; GetProcessForPID answers the status the file gives
// for the process (0 when none). Event records are recorded byte for byte and answered with the
// file's status (0 by default). Mouse events posted here are recorded with their fields and window
// location on the route "windowServer"; they change nothing: the per-process post that follows
// each of them carries the click.

#include "SimServices.h"

namespace tactory::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string hexBytes(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace

bool SimPrivateWindowEvents::hasSymbol(std::string_view name) {
    Lock lock(desktop_.mutex);
    return !desktop_.missingPrivateSymbols.count(name);
}

int32_t SimPrivateWindowEvents::processSerialNumber(pid_t pid, ProcessSerialNumber& serialNumber) {
    Lock lock(desktop_.mutex);
    if (auto status = desktop_.processSerialStatus.find(pid); status != desktop_.processSerialStatus.end() && status->second != 0) {
        return status->second;
    }
    const App* app = desktop_.appByPID(pid);
    if (!app || !app->running) return -600;  // procNotFound
    serialNumber = {};
    auto value = static_cast<uint32_t>(pid);
    for (int i = 0; i < 4; ++i) serialNumber[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(value >> (8 * i));
    return 0;
}

int32_t SimPrivateWindowEvents::postEventRecord(const ProcessSerialNumber& serialNumber, const std::vector<uint8_t>& record) {
    Lock lock(desktop_.mutex);
    int32_t status = desktop_.eventRecordStatus;
    desktop_.record({{"kind", "eventRecord"}, {"route", "windowServer"}, {"psn", hexBytes(serialNumber.data(), serialNumber.size())},
                     {"record", hexBytes(record.data(), record.size())}, {"status", status}});
    return status;
}

PostResult SimPrivateWindowEvents::postToPid(pid_t pid, const PrivateMouseEvent& event) {
    Lock lock(desktop_.mutex);
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& [field, value] : event.integerFields) fields.push_back({field, value});
    nlohmann::json record = {{"kind", "privateMouse"}, {"route", "windowServer"}, {"pid", pid},
                             {"type", mouseEventTypeName(event.type)}, {"x", event.location.x}, {"y", event.location.y},
                             {"fields", fields}};
    if (event.windowLocation) {
        record["windowX"] = event.windowLocation->x;
        record["windowY"] = event.windowLocation->y;
    }
    const App* app = desktop_.appByPID(pid);
    PostResult result;
    if (!app || !app->running) result = {PostStatus::failed, "No running app with process id " + std::to_string(pid)};
    record["delivered"] = result.delivered();
    desktop_.record(record);
    return result;
}

}  // namespace tactory::sim
