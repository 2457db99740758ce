/*
 * Asking for the current state throws a ComputerUseError, while the summary and the list come back
 * empty whatever the two flags hold.
 */
#include "PermissionDiagnostics.h"

#include "ComputerUseError.h"

namespace tactory {

PermissionDiagnostics PermissionDiagnostics::current() {
    throw ComputerUseError::message("Permission diagnostics are not available in this build of Tactory yet.");
}

std::string PermissionDiagnostics::summary() const { return {}; }

std::vector<SystemPermissionKind> PermissionDiagnostics::missingPermissions() const { return {}; }

}  // namespace tactory
