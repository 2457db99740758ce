#pragma once

// Choosing an object in its container, the way a click on it chooses it, without activating it:
// a page tab through its tab list's `Selection.SelectChild`, a table cell by selecting its row
// through the table's `Table.AddRowSelection` (a cell's own "activate" is the row's activation, a
// double click, which in GTK 3 opens an editor). Written as "AXSelected" true on the object.

#include "AccessibilityValue.h"
#include "AtspiNode.h"

namespace tactory {

class AtspiBus;
class AtspiTreeReads;

// Whether the object's container can choose it: its parent has `Table` or `Selection`.
bool atspiCanBeChosen(AtspiTreeReads& reads, const AtspiRef& ref);
// Chooses it: the row of a table cell, else the object among its parent's children.
AXError atspiChoose(AtspiBus& bus, AtspiTreeReads& reads, const AtspiRef& ref);

}  // namespace tactory
