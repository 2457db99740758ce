#include "AtspiChoice.h"

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiProperties.h"
#include "AtspiTreeReads.h"
#include "AtspiWrites.h"

namespace tactory {
namespace {

std::optional<AtspiNodePtr> containerOf(AtspiTreeReads& reads, const AtspiRef& ref) {
    AtspiNodePtr node = reads.node(ref, fieldBit(AtspiField::parent));
    if (!node->parent || isAtspiAppRoot(*node->parent)) return std::nullopt;
    AtspiNodePtr parent = reads.node(*node->parent, fieldBit(AtspiField::basic));
    if (parent->error(AtspiField::basic) != AXError::success) return std::nullopt;
    return parent;
}

}  // namespace

bool atspiCanBeChosen(AtspiTreeReads& reads, const AtspiRef& ref) {
    auto container = containerOf(reads, ref);
    return container && ((*container)->interfaces & (AtspiInterface::table | AtspiInterface::selection));
}

AXError atspiChoose(AtspiBus& bus, AtspiTreeReads& reads, const AtspiRef& ref) {
    auto container = containerOf(reads, ref);
    if (!container) return AXError::attributeUnsupported;
    const AtspiRef& parent = (*container)->ref;
    if ((*container)->interfaces & AtspiInterface::table) {
        AtspiReply index = bus.call({ref.bus, ref.path, "org.a11y.atspi.Accessible", "GetIndexInParent", {}, "i"});
        if (!index.ok()) return index.error;
        int32_t at = index.values().int32();
        if (at < 0) return AXError::illegalArgument;
        AtspiReply row = bus.call({parent.bus, parent.path, "org.a11y.atspi.Table", "GetRowAtIndex", {at}, "i"});
        if (!row.ok()) return row.error;
        int32_t rowIndex = row.values().int32();
        if (rowIndex < 0) return AXError::illegalArgument;
        return atspiDoneOrFailure(bus.call({parent.bus, parent.path, "org.a11y.atspi.Table", "AddRowSelection", {rowIndex}, "b"}));
    }
    if ((*container)->interfaces & AtspiInterface::selection) return atspiSelectChildren(bus, parent, {ref});
    return AXError::attributeUnsupported;
}

}  // namespace tactory
