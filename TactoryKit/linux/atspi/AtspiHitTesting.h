#pragma once

// The deepest object at a screen point: the app's windows that contain the point (the active one
// first) are asked for the object at the point, each answer asking its own children, until no
// deeper object answers. For the system-wide element the apps are tried in the X server's stacking
// order at the point, then the focused app, then the others.

#include <optional>
#include <vector>

#include "AtspiNode.h"
#include "Geometry.h"

namespace tactory {

class AtspiToolkitQuirks;
class AtspiTreeReads;

std::optional<AtspiRef> atspiHitTest(AtspiTreeReads& reads, AtspiToolkitQuirks& quirks, const AtspiRef& app,
                                     Point point);

// The order in which the apps of `apps` are hit-tested for a system-wide query at `point`.
std::vector<AtspiRef> atspiAppsInHitTestOrder(AtspiTreeReads& reads, AtspiToolkitQuirks& quirks,
                                              const std::vector<AtspiRef>& apps, Point point);

}  // namespace tactory
