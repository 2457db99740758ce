#include "AtspiFocusMemory.h"

#include <atspi/atspi-constants.h>

#include "AtspiNodeFacts.h"
#include "AtspiTreeReads.h"

namespace tactory {

void AtspiFocusMemory::remember(const AtspiRef& element) {
    if (element.isNull()) return;
    std::lock_guard lock(mutex_);
    byApp_[element.bus] = element;
}

void AtspiFocusMemory::forget(const std::string& busName) {
    std::lock_guard lock(mutex_);
    byApp_.erase(busName);
}

std::optional<AtspiRef> AtspiFocusMemory::recall(AtspiTreeReads& reads, const std::string& busName) {
    std::optional<AtspiRef> remembered;
    {
        std::lock_guard lock(mutex_);
        auto found = byApp_.find(busName);
        if (found != byApp_.end()) remembered = found->second;
    }
    if (!remembered) return std::nullopt;
    AtspiNodePtr node = reads.node(*remembered, fieldBit(AtspiField::basic));
    if (node->error(AtspiField::basic) == AXError::invalidUIElement || node->hasState(ATSPI_STATE_DEFUNCT)) {
        forget(busName);
        return std::nullopt;
    }
    if (node->error(AtspiField::basic) != AXError::success || !isAtspiShowing(*node)) return std::nullopt;
    return remembered;
}

}  // namespace tactory
