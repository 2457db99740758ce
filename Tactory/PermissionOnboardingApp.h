#pragma once

// The onboarding window as an application: started by the bare `tactory` and by `doctor` when a
// permission is missing, or presented inside a process that already runs a main loop (the app
// agent), where its end is the caller's to decide.

#include <functional>
#include <memory>

#include "PermissionOnboarding.h"
#include "Platform.h"

namespace tactory::windows {

// Runs the window until the user finishes or closes it, on this (the main) thread. Returns at once
// when both permissions are granted. Throws PlatformUnavailableError when there is no display.
void launchPermissionOnboarding(Platform& platform);

// A window presented by `presentPermissionOnboarding`; it lives as long as this handle.
class PresentedOnboarding {
public:
    virtual ~PresentedOnboarding() = default;
    // Shows the window again, makes it key and brings it to the front.
    virtual void bringToFront() = 0;
};

// Shows the window on the running main loop and returns; `onEnd` is called when it completes, is
// closed or asks for a relaunch. Nothing else ends: the caller decides, and drops the handle once
// the window is done. Nothing is shown (and nothing returned) when both permissions are granted.
std::unique_ptr<PresentedOnboarding> presentPermissionOnboarding(Platform& platform,
                                                                 std::function<void(OnboardingEnd)> onEnd);

}  // namespace tactory::windows
