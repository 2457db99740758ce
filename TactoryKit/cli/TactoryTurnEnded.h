#pragma once

// The turn-ended notification: a host agent runs `tactory turn-ended` after each turn, and the
// running MCP process (or the app agent) resets its software cursor when it sees the notification.

#include "Platform.h"

namespace tactory {

inline constexpr const char* tactoryTurnEndedNotificationName = "com.brenwick.tactory.turn-ended";

// Posts the system-wide notification without payload on the platform's notifications. Never fails
// from the caller's point of view: when there is no desktop to post on, or nobody receives it,
// nothing happens.
void postTactoryTurnEndedNotification(Platform& platform);

}  // namespace tactory
