#pragma once

// How AT-SPI roles map onto the seam's role vocabulary. The table is one exhaustive switch in the
// implementation, so a role added to AT-SPI makes the build fail until it is mapped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tactory {

struct AtspiRoleInfo {
    std::string_view atspiName;  // the role's AT-SPI name, e.g. "push button"
    std::string_view role;       // the seam's role, e.g. "AXButton"
    std::string_view subrole;    // empty when the role has none
};

// The number of AT-SPI role values this build knows (valid roles are 0 up to this, exclusive).
uint32_t atspiRoleLimit();

// The mapping of one AT-SPI role value; values outside the known range map to "AXUnknown".
AtspiRoleInfo atspiRoleInfo(uint32_t atspiRole);

// The AT-SPI role value whose AT-SPI name is `name`.
std::optional<uint32_t> atspiRoleFromName(std::string_view name);

// The role name as the desktop's language writes it (the AT-SPI localised role name).
std::string atspiLocalizedRoleName(uint32_t atspiRole);

// GTK 4 names objects without a label after their widget class ("GtkMenuButton", "AdwGizmo",
// "HistoryView"): one word of at least two capitalised parts, letters and digits only. Such a name
// is not a title.
bool looksLikeWidgetClassName(std::string_view name);

}  // namespace tactory
