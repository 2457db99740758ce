#pragma once

// How cursor work reaches the main thread.

#include <functional>

namespace tactory {

class Platform;

namespace VisualCursorSupport {

// Runs `work` on the main thread and waits for it: at once on the main thread, otherwise handed to
// the main loop. When no main loop serves (a process that never started one), the work is dropped
// rather than waited for forever: the cursor is only ever shown by a process that runs the loop.
void performOnMain(Platform& platform, const std::function<void()>& work);

// Set by the app runtime while the main thread serves the main loop.
void setMainLoopServing(bool serving);

}  // namespace VisualCursorSupport

}  // namespace tactory
