#pragma once

// The element each app has the keyboard focus on, as far as this process can know it while the app
// is in the background. GTK marks no object focused while its window is inactive, and giving an
// object focus (`Component.GrabFocus`) activates its window, which would take the user's focus. So
// each app's focus is remembered: the focused object whenever a read finds one, and the object this
// process last typed into, moved the caret of, or clicked into. While the app has no focused object
// of its own, that remembered object is its focused element, for as long as it is still there and
// on screen.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "AtspiNode.h"

namespace tactory {

class AtspiTreeReads;

class AtspiFocusMemory {
public:
    void remember(const AtspiRef& element);
    void forget(const std::string& busName);
    // The remembered element of the app on `busName` when it still answers and is on screen.
    std::optional<AtspiRef> recall(AtspiTreeReads& reads, const std::string& busName);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, AtspiRef> byApp_;
};

}  // namespace tactory
