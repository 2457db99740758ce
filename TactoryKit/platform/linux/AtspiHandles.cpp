/*
 * Wraps AT-SPI references in the AXElement and AXValue types and turns such elements back into
 * references. A handle names an object directly, names an app by process id alone, or stands for
 * the whole system. A process id is looked up among the registered apps only when the handle is
 * resolved.
 */
#include "AtspiHandles.h"

#include <string>

#include "AtspiBus.h"

namespace tactory {
namespace {

constexpr const char* systemWideIdentity = "atspi:system-wide";

}  // namespace

AXElement atspiElement(const AtspiRef& ref) {
    return AXElement(ref.identity(), std::make_shared<const AtspiElementHandle>(AtspiElementHandle{ref, 0, false}));
}

AXElement atspiPendingApplicationElement(pid_t pid) {
    return AXElement("atspi:pid:" + std::to_string(pid),
                     std::make_shared<const AtspiElementHandle>(AtspiElementHandle{{}, pid, false}));
}

AXElement atspiSystemWideElement() {
    return AXElement(systemWideIdentity, std::make_shared<const AtspiElementHandle>(AtspiElementHandle{{}, 0, true}));
}

AXValue atspiElementList(const std::vector<AtspiRef>& refs) {
    AXValue::List list;
    list.reserve(refs.size());
    for (const auto& ref : refs) list.emplace_back(atspiElement(ref));
    return AXValue(std::move(list));
}

bool isAtspiAppRoot(const AtspiRef& ref) { return ref.path == atspiRootPath; }

// The registry's children are the apps. Only the bus name of each child is kept, and the path is
// replaced with the root path.
AXResult<std::vector<AtspiRef>> atspiRegistryApps(AtspiBus& bus) {
    AtspiNode registry;
    registry.ref = {atspiRegistryBus, atspiRootPath};
    auto node = std::make_shared<AtspiNode>(registry);
    fetchAtspiFields(bus, {node}, fieldBit(AtspiField::children), std::chrono::steady_clock::now() + AtspiBus::callTimeout);
    if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
    std::vector<AtspiRef> apps;
    for (const auto& child : node->children) apps.push_back({child.bus, atspiRootPath});
    return apps;
}

std::optional<AtspiRef> atspiAppForProcess(AtspiBus& bus, pid_t pid) {
    auto apps = atspiRegistryApps(bus);
    if (!apps.ok()) return std::nullopt;
    std::vector<std::string> busNames;
    for (const auto& app : *apps) busNames.push_back(app.bus);
    // Hands over all bus names together before the loop asks for each app's process.
    bus.learnProcessesOf(busNames);
    for (const auto& app : *apps) {
        if (bus.processOf(app.bus) == pid) return app;
    }
    return std::nullopt;
}

// An element without an AT-SPI payload is invalid even when there is no bus. A process id is
// looked up again on each call, as the result is not stored in the element, so an app that
// registers later can still be found.
AXResult<AtspiElementHandle> resolveAtspiHandle(AtspiBus* bus, const AXElement& element) {
    const auto* handle = element.payload<AtspiElementHandle>();
    if (!handle) return AXError::invalidUIElement;
    if (!bus) return AXError::apiDisabled;
    if (handle->systemWide || !handle->ref.bus.empty()) return *handle;
    if (handle->pid > 0) {
        // A failed registry read and a process without a registered app look the same here, and
        // both end as invalidUIElement.
        if (auto ref = atspiAppForProcess(*bus, handle->pid)) return AtspiElementHandle{*ref, handle->pid, false};
    }
    return AXError::invalidUIElement;
}

}  // namespace tactory
