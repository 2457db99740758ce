#pragma once

// Element handles of the Linux backend: what a handle carries (an AT-SPI object, the process of an
// app not on the bus yet, or the system-wide element), how the apps on the bus are found and how a
// handle is resolved to the object it stands for.

#include <sys/types.h>

#include <optional>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiNode.h"

namespace tactory {

class AtspiTreeReads;

struct AtspiElementHandle {
    AtspiRef ref;
    pid_t pid = 0;  // for the application element of a process not on the bus when it was made
    bool systemWide = false;
};

AXElement atspiElement(const AtspiRef& ref);
// The application element of a process that is not on the bus (yet): it finds the app when used.
AXElement atspiPendingApplicationElement(pid_t pid);
AXElement atspiSystemWideElement();
AXValue atspiElementList(const std::vector<AtspiRef>& refs);

// Whether the object is an app's own object (the application element).
bool isAtspiAppRoot(const AtspiRef& ref);

// The app objects the registry lists, as it listed them moments ago (see AtspiTreeReads), or
// asked afresh with `fresh`.
AXResult<std::vector<AtspiRef>> atspiRegistryApps(AtspiTreeReads& reads, bool fresh = false);
// The app object of a process; an app the registry's recent list lacks is looked for afresh.
std::optional<AtspiRef> atspiAppForProcess(AtspiTreeReads& reads, pid_t pid);

// The object a handle stands for; fails for handles of another backend, without a bus, and for a
// process that is still not on the bus.
AXResult<AtspiElementHandle> resolveAtspiHandle(AtspiTreeReads* reads, const AXElement& element);

}  // namespace tactory
