#pragma once

// Whether this process may read other apps' accessibility trees: the one check the snapshot
// builder makes before it reads anything.

namespace tactory {

class Platform;

bool accessibilityPermissionGranted(Platform& platform);

}  // namespace tactory
