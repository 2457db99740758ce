#pragma once

// What one snapshot is asked for: the limits of its walk and its texts, whether the builder may try
// to bring a window on screen, and whether the window's picture is captured. The defaults are those
// of the snapshots the service takes on its own (before an action on an app it holds no snapshot
// of, and after every action).

#include "AccessibilitySnapshot.h"
#include "SnapshotLimits.h"

namespace tactory {

struct SnapshotRequest {
    SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
    AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults();
    SnapshotRecoveryPolicy recovery = SnapshotRecoveryPolicy::allowWindowRecovery;
    SnapshotPicture picture = SnapshotPicture::screenshot;
};

}  // namespace tactory
