#include "AccessibilityPermission.h"

#include "platform/Platform.h"

namespace tactory {

// The platform's trust flag. The permission diagnostics may widen this to the permission
// database's answer for the product's clients.
bool accessibilityPermissionGranted() { return currentPlatform().accessibility().isProcessTrusted(); }

}  // namespace tactory
