/*
 * Hands cursor work to the main loop from other threads, and only while an atomic flag says that
 * loop is being served.
 */
#include "VisualCursorSupport.h"

#include <atomic>

#include "Platform.h"

namespace tactory::VisualCursorSupport {
namespace {

// Atomic because the thread asking for cursor work may not be the one that sets it.
std::atomic<bool> mainLoopServing{false};

}  // namespace

void performOnMain(Platform& platform, const std::function<void()>& work) {
    MainLoop& loop = platform.mainLoop();
    if (loop.isMainThread()) {
        work();
        return;
    }
    if (!mainLoopServing.load()) return;
    loop.performOnMain(work);
}

void setMainLoopServing(bool serving) { mainLoopServing.store(serving); }

}  // namespace tactory::VisualCursorSupport
