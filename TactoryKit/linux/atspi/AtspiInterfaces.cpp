#include "AtspiInterfaces.h"

#include <cstring>
#include <utility>

namespace tactory {

uint32_t atspiInterfaceBit(const char* name) {
    static const std::pair<const char*, uint32_t> table[] = {
        {"org.a11y.atspi.Action", AtspiInterface::action},
        {"org.a11y.atspi.Component", AtspiInterface::component},
        {"org.a11y.atspi.Text", AtspiInterface::text},
        {"org.a11y.atspi.EditableText", AtspiInterface::editableText},
        {"org.a11y.atspi.Value", AtspiInterface::value},
        {"org.a11y.atspi.Hyperlink", AtspiInterface::hyperlink},
        {"org.a11y.atspi.Selection", AtspiInterface::selection},
        {"org.a11y.atspi.Table", AtspiInterface::table},
        {"org.a11y.atspi.Application", AtspiInterface::application},
    };
    for (const auto& [interfaceName, bit] : table) {
        if (std::strcmp(interfaceName, name) == 0) return bit;
    }
    return 0;
}

}  // namespace tactory
