#pragma once

// Builds the accessibility snapshot of one running app: checks the permission, picks and captures
// the window, then walks the window and the app's menu bar.

#include "AccessibilitySnapshot.h"
#include "SnapshotLimits.h"

namespace tactory {

class SnapshotBuilder {
public:
    // Throws ComputerUseError: permissionDenied without the accessibility permission, and
    // stateUnavailable when the app has no usable on-screen window after the allowed recovery.
    static AppSnapshot build(const RunningAppDescriptor& app, const SnapshotTextLimit& textLimit,
                             const AccessibilityTreeLimits& treeLimits, SnapshotRecoveryPolicy recoveryPolicy);
};

}  // namespace tactory
