#pragma once

// The onboarding window of the app agent: a forwarded `doctor` or bare start that finds a
// permission missing has the agent show the window on its main thread, and the command returns at
// once. One window at a time: asking again brings it to the front. Its end (completed, closed,
// Restart) only closes it: the agent serves other connections and ends by its own rules.

#include <memory>

#include "PermissionOnboardingApp.h"

namespace tactory::windows {

class AgentOnboarding {
public:
    // `loop` is the main loop whose thread runs the windows (the agent's main thread serves it).
    AgentOnboarding(Platform& platform, MainLoop& loop) : platform_(platform), loop_(loop) {}

    // From any thread: shows the window, or brings it to the front, and returns once it shows.
    // Throws what the window's start throws (no display, the module missing).
    void present();

private:
    void presentOnMain();

    Platform& platform_;
    MainLoop& loop_;
    std::unique_ptr<PresentedOnboarding> presented_;  // main thread only
};

}  // namespace tactory::windows
