#pragma once

// Why a snapshot found no window of its app to read, told from what the app's accessibility
// element and the window list say, so the error can name the cause.

#include "AccessibilitySnapshot.h"
#include "Platform.h"

namespace tactory {

// Asked after the preferred window came out absent: an app whose element reads time out is not
// answering, an element that is not there means no accessibility tree, windows that are all
// minimised say so, and windows on screen that the tree leaves out are unlisted.
WindowProblem diagnoseMissingWindow(Platform& platform, const RunningAppDescriptor& app, const AXElement& appElement);

}  // namespace tactory
