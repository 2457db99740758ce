#pragma once

// Why the accessibility of the desktop reads as missing: the accessibility bus is not found or does
// not answer, no app has joined it, or the toolkits were told to keep accessibility off. Each reason
// comes with its fix.

#include <string>

#include "LinuxSession.h"

namespace tactory {

// Why accessibility reads as missing, asked once it does: one paragraph per reason, separated by
// line feeds. When the bus answers, the reason is that no app but this program's own is on it.
std::string diagnoseAccessibility(const LinuxSession& session);
// The reasons that lie with the accessibility service itself (no bus found, the bus down, no
// registry on it), with how to start it; empty when the bus and its registry answer.
std::string diagnoseAccessibilityService(const LinuxSession& session);

}  // namespace tactory
