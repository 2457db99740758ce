#include "TactoryTurnEnded.h"

#include <exception>
#include <optional>

#include "Platform.h"

namespace tactory {

void postTactoryTurnEndedNotification(Platform& platform) {
    try {
        platform.notifications().post(tactoryTurnEndedNotificationName, std::nullopt);
    } catch (const std::exception&) {
        // No platform (PlatformUnavailableError) or a failing bus: a turn that ended with no
        // server listening is not an error.
    }
}

}  // namespace tactory
