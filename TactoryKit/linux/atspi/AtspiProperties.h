#pragma once

// Two small readings shared by the writes and the background input: the answer of a call that
// says whether it did its work, and one property of an object.

#include "AtspiBus.h"
#include "AtspiNode.h"

namespace tactory {

// The boolean a write call answers as an error: false is AXError::failure; a reply without one
// counts as done.
AXError atspiDoneOrFailure(const AtspiReply& reply);
// One property of an object (`org.freedesktop.DBus.Properties.Get`), unboxed; null when it cannot
// be read or is not of the GVariant type `type`.
VariantPtr atspiProperty(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property, const char* type);

}  // namespace tactory
