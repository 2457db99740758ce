#pragma once

// What an AT-SPI object's role, states and interfaces say about it in the seam's terms: its role
// before refinement by its place, whether it is on screen, whether it has and can take a value.
// Pure functions of a node's basic facts; no calls.

#include <cstdint>
#include <string_view>

#include "AtspiNode.h"

namespace tactory {

// The seam's role of an object before refinement by its place in the tree: a multi-line text or
// entry is a text area.
std::string_view atspiPlainRole(const AtspiNode& node);

// Whether an object is on screen; GTK 4 never reports objects as showing, only as visible.
bool isAtspiShowing(const AtspiNode& node);

// Whether the toolkit says that a child is shown, so that it belongs in its parent's children.
// Closed GTK 3 popovers and Qt 5 popup menus are neither visible nor showing; GTK 3 also keeps
// closed menus and the items of closed submenus as visible but not showing, so a menu-like object
// of a toolkit that reports showing must be showing. GTK 4 (`reportsShowing` false) says visible
// alone, and drops closed popovers from the tree. A browser's pages of the tabs not selected are
// visible but not showing: a page must be showing too.
bool isAtspiShownChild(const AtspiNode& child, bool reportsShowing);
// Whether an app lists a top-level object among its windows: hidden ones (closed menus, withdrawn
// dialogs) are not; minimized ones are.
bool isAtspiListedWindow(const AtspiNode& window);
// Whether a list, table or outline counts a child among its rows.
bool isAtspiRow(const AtspiNode& child);
// Whether a snapshot's walk can go from `parent` into `child`, both with their basic facts: from the
// app object into its listed and active windows, and from any other object into the children its
// child lists hold (shown children; for row containers also their rows and visible children).
bool isAtspiWalkedChild(const AtspiNode& parent, const AtspiNode& child, bool reportsShowing);
// Whether a snapshot shows a row folded: an unselected row shows the texts of its descendants as
// lines of its own, and nothing else of them.
bool isAtspiFoldedRow(const AtspiNode& node);

bool isAtspiMenuLikeRole(uint32_t role);
// Check boxes, toggle and radio buttons, check and radio menu items: their value is on or off.
bool isAtspiToggleRole(uint32_t role);
// Sliders, scroll bars, progress bars, spin buttons, dials, level bars, ratings.
bool isAtspiRangeRole(uint32_t role);
// The ranges a user can set: sliders, scroll bars, spin buttons, dials.
bool isAtspiSettableRangeRole(uint32_t role);
bool isAtspiWindowRole(uint32_t role);

// Whether the object's words are read with Text.GetText: text fields and areas, editable combo
// boxes (a browser's address bar), static texts, table cells.
bool atspiReadsText(const AtspiNode& node);
// Whether "AXValue" is Value.CurrentValue: ranges, and other objects with Value but no Text that
// are not containers, buttons, separators or cells (VCL gives every tool bar item a Value of 0).
bool atspiReadsCurrentValue(const AtspiNode& node);

// Whether the object answers "AXValue".
bool atspiHasValue(const AtspiNode& node);
// Whether "AXValue" can be written: editable texts, and enabled ranges that users can set.
bool atspiValueIsSettable(const AtspiNode& node);

}  // namespace tactory
