#pragma once

// Whether the Accessibility and Screen Recording permissions are held, and where the bundle is.

#include <optional>
#include <string>
#include <vector>

namespace tactory {

enum class SystemPermissionKind { accessibility, screenRecording };

struct PermissionDiagnostics {
    bool accessibilityGranted = false;
    bool screenRecordingGranted = false;

    static PermissionDiagnostics current();
    // The text the doctor command prints.
    std::string summary() const;
    std::vector<SystemPermissionKind> missingPermissions() const;
};

}  // namespace tactory
