#include "AtspiHandles.h"

#include <string>

#include "AtspiBus.h"
#include "AtspiTreeReads.h"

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

AXResult<std::vector<AtspiRef>> atspiRegistryApps(AtspiTreeReads& reads, bool fresh) {
    AtspiRef registry{atspiRegistryBus, atspiRootPath};
    if (fresh) reads.forgetRecent(registry);
    AtspiNodePtr node = reads.node(registry, fieldBit(AtspiField::children));
    if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
    std::vector<AtspiRef> apps;
    for (const auto& child : node->children) apps.push_back({child.bus, atspiRootPath});
    return apps;
}

std::optional<AtspiRef> atspiAppForProcess(AtspiTreeReads& reads, pid_t pid) {
    AtspiBus& bus = reads.bus();
    for (bool fresh : {false, true}) {
        auto apps = atspiRegistryApps(reads, fresh);
        if (!apps.ok()) return std::nullopt;
        std::vector<std::string> busNames;
        for (const auto& app : *apps) busNames.push_back(app.bus);
        bus.learnProcessesOf(busNames);
        for (const auto& app : *apps) {
            if (bus.processOf(app.bus) == pid) return app;
        }
    }
    return std::nullopt;
}

AXResult<AtspiElementHandle> resolveAtspiHandle(AtspiTreeReads* reads, const AXElement& element) {
    const auto* handle = element.payload<AtspiElementHandle>();
    if (!handle) return AXError::invalidUIElement;
    if (!reads) return AXError::apiDisabled;
    if (handle->systemWide || !handle->ref.bus.empty()) return *handle;
    if (handle->pid > 0) {
        if (auto ref = atspiAppForProcess(*reads, handle->pid)) return AtspiElementHandle{*ref, handle->pid, false};
    }
    return AXError::invalidUIElement;
}

}  // namespace tactory
