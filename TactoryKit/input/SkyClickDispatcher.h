#pragma once

// The sky_click method: a left single or double click on a window that may be in the background,
// without moving the real pointer or bringing the app to the front. The target must still be the
// snapshot's on-screen window of the app; a process that is not frontmost gets a synthetic focus
// for the length of the click; then a fixed recipe of events is posted (a move to the target, a
// "primer" press and release off the window, the real press and release), each stamped with the
// private fields that name the process and window and posted both through the private interface
// and to the process. One sky click runs at a time in the process.

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "Geometry.h"
#include "Platform.h"
#include "SkyLightSPI.h"

namespace tactory {

struct SkyClickTarget {
    Point screenPoint;  // global top-left points
    Point windowPoint;  // relative to the window's top-left corner
    Rect windowBounds;
    uint32_t windowID = 0;
    pid_t pid = 0;
};

enum class SkyClickEventKind { moved, down, up };
enum class SkyClickPointKind { target, primer };  // a primer event is at (-1, -1) on screen and in the window

struct SkyClickEventStep {
    SkyClickEventKind kind = SkyClickEventKind::moved;
    SkyClickPointKind pointKind = SkyClickPointKind::target;
    int64_t clickState = 0;
    int64_t phase = 0;
    double delayAfter = 0;
    friend bool operator==(const SkyClickEventStep&, const SkyClickEventStep&) = default;
};

// Five steps for one click, seven for two; any other count fails with
// "click_method 'sky_click' supports click_count 1 or 2".
std::vector<SkyClickEventStep> skyClickEventRecipe(int64_t clickCount);

// True when the list holds the window with that number, owned by that process (the list holds
// on-screen windows only).
bool skyClickWindowMatchesTarget(const std::vector<WindowInfo>& windowInfo, uint32_t windowID, pid_t pid);

namespace SkyClickDispatcher {
void click(Platform& platform, const SkyClickTarget& target, int64_t clickCount, SkyLightSPI& spi);
}

}  // namespace tactory
