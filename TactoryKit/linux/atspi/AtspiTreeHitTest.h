#pragma once

// The object at a point as the latest tree read saw it. Some toolkits' own hit test stops at a
// container: Qt 5 main windows answer a filler that holds the whole window, GTK 3 notebooks their
// page tab list (a page's contents are children of its tab, whose frame is the tab's label alone).
// From such a container, the object is found among the shown descendants the read found, by their
// frames: the deepest one holding the point that is not a mere container, later siblings (drawn
// above earlier ones) first.

#include <functional>
#include <optional>
#include <string>

#include "AtspiNode.h"
#include "Geometry.h"

namespace tactory {

// Whether an object is a container a hit test may stop at without meaning it (fillers, panels,
// page tab lists, scroll panes, viewports, sections): its role alone.
bool isAtspiHitTestContainer(const AtspiNode& node);

// The object below `from` at `point` (in the coordinates of the tree's extents) when `from` is a
// container and the tree holds a deeper object there; absent otherwise. `walked` tells whether a
// snapshot's walk goes from a parent into a child (what is shown).
// `nodeAt` gives the tree's node of an object path (null when the read did not reach it).
using AtspiNodeLookup = std::function<AtspiNodePtr(const std::string& path)>;
std::optional<AtspiRef> atspiObjectInTreeAt(const AtspiNodeLookup& nodeAt, const AtspiRef& from, Point point,
                                            const std::function<bool(const AtspiNode&, const AtspiNode&)>& walked);

}  // namespace tactory
