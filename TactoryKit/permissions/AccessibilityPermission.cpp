#include "AccessibilityPermission.h"

#include "PermissionDiagnostics.h"

namespace tactory {

// The same rule as the doctor's: the permission database allows one of this program's clients, or
// the platform trusts the process.
bool accessibilityPermissionGranted(Platform& platform) {
    return PermissionDiagnostics::current(platform).accessibilityGranted;
}

}  // namespace tactory
