#pragma once

// Whether the software cursor is on, and how cursor work reaches the main thread.

#include <functional>
#include <optional>
#include <string>

namespace tactory {

class Platform;

namespace VisualCursorSupport {

// On unless TACTORY_VISUAL_CURSOR, trimmed and lower-cased, is "0", "false", "no" or "off".
// Read at each call.
bool isEnabled();

// The cursor's settings as one request sees them, read on that request's thread when it starts.
// Work that outlives the request (idle frames, the hide after 30 s) keeps using them, whatever
// other threads later do to the process environment.
struct Configuration {
    bool enabled = true;
    // TACTORY_VISUAL_CURSOR_OBSERVATION_FILE, trimmed, when not empty.
    std::optional<std::string> observationFile;

    static Configuration fromEnvironment();
};

// Runs `work` on the main thread and waits for it: at once on the main thread, otherwise handed to
// the main loop. When no main loop serves (a process that never started one), the work is dropped
// rather than waited for forever: the cursor is only ever shown by a process that runs the loop.
void performOnMain(Platform& platform, const std::function<void()>& work);

// Set by the app runtime while the main thread serves the main loop.
void setMainLoopServing(bool serving);

}  // namespace VisualCursorSupport

}  // namespace tactory
