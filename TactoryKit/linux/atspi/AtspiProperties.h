#pragma once

// Two small readings shared by the writes and the background input: the answer of a call that
// says whether it did its work, and one property of an object.

#include <cstdint>
#include <optional>

#include "AtspiBus.h"
#include "AtspiNode.h"

namespace tactory {

// The boolean a write call answers as an error: false is AXError::failure; a reply without one
// counts as done.
AXError atspiDoneOrFailure(const AtspiReply& reply);
// One property of an object (`org.freedesktop.DBus.Properties.Get`), unboxed; absent when it cannot
// be read or is of another type.
std::optional<int32_t> atspiInt32Property(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property);
std::optional<double> atspiDoubleProperty(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property);

}  // namespace tactory
