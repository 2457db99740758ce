/*
 * Posts a left single or double click to one window of one process, as a timed series of synthetic
 * mouse events. A click first checks that the private functions exist, then takes a process-wide
 * lock, validates the target, builds the event recipe and, when the target is not frontmost,
 * begins a synthetic focus. The steps are then posted in order, and the focus is ended whether
 * they succeed or fail. The lock is held throughout, pauses included, so the events of two clicks
 * cannot interleave.
 */
#include "SkyClickDispatcher.h"

#include <cmath>
#include <mutex>

#include "ComputerUseError.h"
#include "InputSimulation.h"
#include "Pause.h"

namespace tactory {
namespace {

// Sky clicks across all threads of the process, one at a time; pauses are taken holding it.
std::mutex& dispatchLock() {
    static std::mutex lock;
    return lock;
}

MouseEventType eventType(SkyClickEventKind kind) {
    switch (kind) {
        case SkyClickEventKind::moved: return MouseEventType::moved;
        case SkyClickEventKind::down: return MouseEventType::leftDown;
        case SkyClickEventKind::up: return MouseEventType::leftUp;
    }
    return MouseEventType::moved;
}

void validate(Platform& platform, const SkyClickTarget& target) {
    bool finite = std::isfinite(target.screenPoint.x) && std::isfinite(target.screenPoint.y) &&
                  std::isfinite(target.windowPoint.x) && std::isfinite(target.windowPoint.y);
    // Written as !(width > 0) rather than width <= 0 so that a NaN size is refused as well.
    if (!finite || !(target.windowBounds.size.width > 0) || !(target.windowBounds.size.height > 0)) {
        throw ComputerUseError::message("sky_click requires finite target coordinates and window bounds");
    }
    // windowPoint is relative to the window's corner, so the bounds are moved to the origin before
    // the test. For a window at (300, 200) sized 800 by 600, the point (10, 20) is inside although
    // it lies outside the screen rectangle.
    Rect window{{0, 0}, target.windowBounds.size};
    if (!window.contains(target.windowPoint)) throw ComputerUseError::message("sky_click target is outside the snapshot window bounds");
    // When the window list cannot be had it counts as empty, so the click is refused as stale
    // rather than posted unchecked.
    std::vector<WindowInfo> windows = platform.windows().onScreenWindows().value_or(std::vector<WindowInfo>{});
    if (!skyClickWindowMatchesTarget(windows, target.windowID, target.pid)) {
        throw ComputerUseError::stateUnavailable(
            "sky_click target window is stale, off-screen, or no longer owned by the target app. Run get_app_state again.");
    }
}

void postSteps(Platform& platform, const SkyClickTarget& target, const std::vector<SkyClickEventStep>& recipe,
               SkyLightSPI& spi, int64_t clockField) {
    for (const SkyClickEventStep& step : recipe) {
        bool primer = step.pointKind == SkyClickPointKind::primer;
        Point point = primer ? Point{-1, -1} : target.screenPoint;
        Point windowPoint = primer ? Point{-1, -1} : target.windowPoint;
        PrivateMouseEvent event;
        event.type = eventType(step.kind);
        event.location = point;
        if (!spi.has("SLEventSetIntegerValueField") || !spi.has("CGEventSetWindowLocation") || !spi.has("SLEventPostToPid")) {
            throw ComputerUseError::message(spi.unavailabilityMessage());
        }
        int64_t window = target.windowID;
        event.integerFields = {{0, step.phase}, {1, step.clickState}, {3, 0}, {7, 3}, {40, target.pid},
                               {51, window}, {58, clockField}, {91, window}, {92, window}};
        event.windowLocation = windowPoint;
        // Each step goes out twice, first through the private interface and then through the
        // public one, with the same type, location and click state. The step fails only if neither
        // post reached the app, and the error then carries the public post's message.
        PostResult privatePost = spi.events().postToPid(target.pid, event);
        MouseEvent publicEvent;
        publicEvent.type = event.type;
        publicEvent.location = point;
        publicEvent.clickState = step.clickState;
        publicEvent.eventNumber = step.phase;
        PostResult publicPost = platform.input().postMouse(publicEvent, {InputRoute::toApp, target.pid, target.windowID});
        if (!privatePost.reachedApp() && !publicPost.reachedApp()) {
            throw ComputerUseError::message("Failed to deliver sky_click mouse event " +
                                            std::to_string(InputSimulation::mouseEventTypeNumber(event.type)) + ": " +
                                            publicPost.message);
        }
        if (step.delayAfter > 0) pause(platform, step.delayAfter);
    }
}

}  // namespace

// The third and fourth values of a step are clickState and phase, the last is the delay in
// seconds. A single click pauses 0.015 + 0.001 + 0.1 + 0.001 = 0.117 s in total. A double click
// adds 0.08 s between the two clicks and 0.001 s inside the second, 0.198 s in all, and its second
// pair carries clickState 2.
std::vector<SkyClickEventStep> skyClickEventRecipe(int64_t clickCount) {
    if (clickCount != 1 && clickCount != 2) throw ComputerUseError::message("click_method 'sky_click' supports click_count 1 or 2");
    using K = SkyClickEventKind;
    using P = SkyClickPointKind;
    std::vector<SkyClickEventStep> recipe = {
        {K::moved, P::target, 0, 2, 0.015},
        {K::down, P::primer, 1, 1, 0.001},
        {K::up, P::primer, 1, 2, 0.1},
        {K::down, P::target, 1, 3, 0.001},
        {K::up, P::target, 1, 3, clickCount == 2 ? 0.08 : 0},
    };
    if (clickCount == 2) {
        recipe.push_back({K::down, P::target, 2, 3, 0.001});
        recipe.push_back({K::up, P::target, 2, 3, 0});
    }
    return recipe;
}

// Both values must match in the same entry, so a window number that now belongs to another process
// is not accepted.
bool skyClickWindowMatchesTarget(const std::vector<WindowInfo>& windowInfo, uint32_t windowID, pid_t pid) {
    for (const WindowInfo& window : windowInfo) {
        if (window.windowID == windowID && window.ownerPID == pid) return true;
    }
    return false;
}

void SkyClickDispatcher::click(Platform& platform, const SkyClickTarget& target, int64_t clickCount, SkyLightSPI& spi) {
    if (!spi.capability().missingSymbols.empty()) throw ComputerUseError::message(spi.unavailabilityMessage());
    // Taken before validation, since waiting for another click could leave the target stale.
    std::lock_guard lock(dispatchLock());
    validate(platform, target);
    // Built before the focus begins, so an unsupported click count fails without any event having
    // been sent.
    std::vector<SkyClickEventStep> recipe = skyClickEventRecipe(clickCount);
    // The nanoseconds within the current second: a clock at 12.5 s gives 500000000. Read once, so
    // the events of one click share the value.
    int64_t clockField = std::chrono::duration_cast<std::chrono::nanoseconds>(platform.clock().now().time_since_epoch()).count() %
                         1000000000;

    std::optional<SkyLightSyntheticFocusContext> focus;
    auto frontmost = platform.workspace().frontmostApplication();
    // An unknown frontmost application is treated like a different one and also gets the synthetic
    // focus.
    if (!frontmost || frontmost->pid != target.pid) focus = spi.beginSyntheticTargetFocus(target.pid, target.windowID);
    try {
        postSteps(platform, target, recipe, spi, clockField);
    } catch (...) {
        if (focus) {
            try {
                spi.postActivationCommand(*focus);
                pause(platform, 0.04);
            } catch (const ComputerUseError&) {
                // The step's own error is the one reported.
            }
        }
        throw;
    }
    // The last step has no delay of its own, so this 0.1 s is the gap between the final release
    // and the end of the focus. Unlike in the handler above, a failure to end the focus is
    // reported to the caller here.
    if (focus) {
        pause(platform, 0.1);
        spi.postActivationCommand(*focus);
        pause(platform, 0.04);
    }
}

}  // namespace tactory
