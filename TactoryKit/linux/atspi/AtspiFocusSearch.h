#pragma once

// Which app, window and object have the focus: the windows of an app, its active window, the app
// with an active window (every app asked at once, within a short bound) and the focused object
// inside an app's active window.

#include <optional>
#include <vector>

#include "AtspiNode.h"

namespace tactory {

class AtspiBus;
class AtspiTreeReads;

// The app's top-level objects with a window role.
std::vector<AtspiNodePtr> atspiWindowsOf(AtspiTreeReads& reads, const AtspiRef& app);
std::optional<AtspiRef> atspiActiveWindowOf(AtspiTreeReads& reads, const AtspiRef& app);
// The app with the active window. Apps that do not answer within the search's bound are left out
// (and not marked as hung: a busy app must not lose its own snapshot to this search).
std::optional<AtspiRef> atspiFocusedApp(AtspiTreeReads& reads);
// The object with the focused state inside the app's active window: from the tree read when one
// is active, else from one bulk read of the app.
std::optional<AtspiRef> atspiFocusedElementOf(AtspiTreeReads& reads, const AtspiRef& app);

}  // namespace tactory
