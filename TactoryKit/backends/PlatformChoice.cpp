#include "Platform.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "LinuxPlatform.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

std::mutex platformMutex;
std::unique_ptr<Platform> platformInstance;
// The instance again, for the reads that find it made: every accessibility read asks for the
// platform, so it takes no lock once there is one.
std::atomic<Platform*> platformPointer{nullptr};

std::unique_ptr<Platform> makePlatformFromEnvironment() {
    if (const char* desktop = std::getenv("TACTORY_SIM_DESKTOP"); desktop && *desktop) {
        return makeSimPlatformFromFile(desktop);
    }
    return makeLinuxPlatform();
}

}  // namespace

Platform& currentPlatform() {
    if (Platform* platform = platformPointer.load(std::memory_order_acquire)) return *platform;
    std::lock_guard lock(platformMutex);
    if (!platformInstance) {
        platformInstance = makePlatformFromEnvironment();
        platformPointer.store(platformInstance.get(), std::memory_order_release);
    }
    return *platformInstance;
}

void setCurrentPlatform(std::unique_ptr<Platform> platform) {
    std::lock_guard lock(platformMutex);
    platformPointer.store(platform.get(), std::memory_order_release);
    platformInstance = std::move(platform);
}

void platformSleep(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    currentPlatform().clock().sleep(std::chrono::nanoseconds(static_cast<int64_t>(std::min(seconds, 1e9) * 1e9)));
}

}  // namespace tactory
