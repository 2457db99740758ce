#pragma once

// Why the accessibility of the desktop reads as missing: the accessibility bus is not found or does
// not answer, no app has joined it, or the toolkits were told to keep accessibility off. Each reason
// comes with its fix.

#include <string>

#include "LinuxSession.h"

namespace tactory {

// One paragraph per reason, separated by line feeds; empty when the bus answers and lists apps.
std::string diagnoseAccessibility(const LinuxSession& session);
// The reasons that lie with the accessibility service itself (no bus found, the bus down, no
// registry on it), with how to start it; empty when the bus and its registry answer.
std::string diagnoseAccessibilityService(const LinuxSession& session);

}  // namespace tactory
