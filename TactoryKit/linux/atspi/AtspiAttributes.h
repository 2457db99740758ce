#pragma once

// How the seam's attributes are answered from AT-SPI: one table per kind of element (an object, an
// app's own object, the system-wide element). Each row names an attribute, when the element lists
// it among its attribute names, and how its value is read; the attribute names and the reads both
// come from the table, so the two cannot drift apart. What each row maps is documented in
// docs/atspi-mapping.md.

#include <string>
#include <string_view>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiNode.h"

namespace tactory {

class AtspiFocusMemory;
class AtspiToolkitQuirks;
class AtspiTreeReads;

struct AtspiReaders {
    AtspiTreeReads& reads;
    AtspiToolkitQuirks& quirks;
    AtspiFocusMemory& focus;
};

// The attributes an object lists, from its basic facts.
std::vector<std::string> atspiObjectAttributeNames(AtspiReaders& readers, const AtspiNode& node);
AXResult<AXValue> atspiObjectAttribute(AtspiReaders& readers, const AtspiRef& ref, std::string_view attribute);

std::vector<std::string> atspiApplicationAttributeNames();
AXResult<AXValue> atspiApplicationAttribute(AtspiReaders& readers, const AtspiRef& app, std::string_view attribute);

std::vector<std::string> atspiSystemWideAttributeNames();
AXResult<AXValue> atspiSystemWideAttribute(AtspiReaders& readers, std::string_view attribute);

// Every attribute any of the tables answers, listed or not.
std::vector<std::string_view> atspiAnsweredAttributes();

}  // namespace tactory
