#pragma once

// Builds the accessibility snapshot of one running app on one desktop: checks the permission, picks
// and captures the window, then walks the window and the app's menu bar. The fixture app
// "TactoryFixture" is snapshotted from the state it publishes, when it has published one.

#include "AccessibilitySnapshot.h"
#include "Platform.h"
#include "SnapshotRequest.h"

namespace tactory {

class SnapshotBuilder {
public:
    // Throws ComputerUseError: permissionDenied without the accessibility permission, and
    // stateUnavailable when the app has no usable on-screen window after the recovery the request
    // allows, or when the fixture's state file exists but cannot be read.
    static AppSnapshot build(Platform& platform, const RunningAppDescriptor& app, const SnapshotRequest& request = {});
};

}  // namespace tactory
