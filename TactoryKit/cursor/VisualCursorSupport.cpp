/*
 * Reads the cursor's settings from the environment and routes cursor work: run directly on the
 * main thread, handed to the main loop from elsewhere, or dropped. The shared state is one atomic
 * flag, false until setMainLoopServing sets it.
 */
#include "VisualCursorSupport.h"

#include <atomic>
#include <cstdlib>

#include "Platform.h"
#include "TextUtilities.h"

namespace tactory::VisualCursorSupport {
namespace {

std::atomic<bool> mainLoopServing{false};

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

bool isEnabled() {
    auto value = environmentValue("TACTORY_VISUAL_CURSOR");
    if (!value) return true;
    std::string word = asciiLowercased(trimmedWhitespaceAndNewlines(*value));
    // An empty or unknown word leaves the cursor on, while " OFF " is reduced to "off" and
    // disables it.
    return !(word == "0" || word == "false" || word == "no" || word == "off");
}

Configuration Configuration::fromEnvironment() {
    Configuration configuration;
    configuration.enabled = isEnabled();
    if (auto path = environmentValue("TACTORY_VISUAL_CURSOR_OBSERVATION_FILE")) {
        std::string trimmed = trimmedWhitespaceAndNewlines(*path);
        if (!trimmed.empty()) configuration.observationFile = trimmed;
    }
    return configuration;
}

void performOnMain(Platform& platform, const std::function<void()>& work) {
    MainLoop& loop = platform.mainLoop();
    // This test precedes the flag so that main-thread callers run even with no loop serving, and
    // never wait on their own thread.
    if (loop.isMainThread()) {
        work();
        return;
    }
    if (!mainLoopServing.load()) return;
    loop.performOnMain(work);
}

void setMainLoopServing(bool serving) { mainLoopServing.store(serving); }

}  // namespace tactory::VisualCursorSupport
