/*
 * Picks the desktop backend from the environment and puts off making it until a service is first
 * asked for. processPlatform hands out one static forwarding object, whose calls go through
 * made(); that builds the platform under a lock on first use and afterwards reads it through an
 * atomic pointer. Once made, the backend stays for the rest of the process, whatever the
 * environment later says.
 */
#include "PlatformChoice.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "GLibMainLoop.h"
#include "LinuxPlatform.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

// A platform whose backend is made when one of its services is first asked for. It forwards every
// service of the seam, those with a default too.
class DeferredPlatform final : public Platform {
public:
    std::string backendName() const override { return made().backendName(); }
    Accessibility& accessibility() override { return made().accessibility(); }
    WindowServer& windows() override { return made().windows(); }
    InputEvents& input() override { return made().input(); }
    Workspace& workspace() override { return made().workspace(); }
    Notifications& notifications() override { return made().notifications(); }
    MainLoop& mainLoop() override { return made().mainLoop(); }
    PermissionStore& permissions() override { return made().permissions(); }
    Clock& clock() override { return made().clock(); }
    PrivateWindowEvents& privateWindowEvents() override { return made().privateWindowEvents(); }
    OverlayWindows* overlays() override { return made().overlays(); }
    const PlatformTexts& texts() override { return made().texts(); }
    PermissionRequests* permissionRequests() override { return made().permissionRequests(); }
    std::string setupProblem() const override { return made().setupProblem(); }
    std::string desktopProblem() const override { return made().desktopProblem(); }
    std::string accessibilityProblem() override { return made().accessibilityProblem(); }
    std::string accessibilityServiceProblem() override { return made().accessibilityServiceProblem(); }
    std::string screenCaptureProblem() override { return made().screenCaptureProblem(); }
    std::string desktopGrants() override { return made().desktopGrants(); }

private:
    // Const because backendName may be the first call to come, hence the mutable members. If
    // making the platform throws, neither instance_ nor pointer_ is set, so the next call starts
    // over.
    Platform& made() const {
        // Every accessibility read asks for the backend, so it takes no lock once there is one.
        if (Platform* platform = pointer_.load(std::memory_order_acquire)) return *platform;
        std::lock_guard lock(mutex_);
        // Two threads can both find pointer_ null; the one that gets the lock second finds
        // instance_ set and makes no second backend.
        if (!instance_) {
            instance_ = makePlatformFromEnvironment();
            // Stored last and with release order, so a thread that loads it with acquire sees a
            // fully built platform.
            pointer_.store(instance_.get(), std::memory_order_release);
        }
        return *instance_;
    }

    mutable std::mutex mutex_;
    mutable std::unique_ptr<Platform> instance_;
    mutable std::atomic<Platform*> pointer_{nullptr};
};

}  // namespace

std::unique_ptr<Platform> makePlatformFromEnvironment() {
    // A variable set to an empty text counts as unset.
    if (const char* desktop = std::getenv("TACTORY_SIM_DESKTOP"); desktop && *desktop) {
        return makeSimPlatformFromFile(desktop);
    }
    return makeLinuxPlatform();
}

Platform& processPlatform() {
    static DeferredPlatform platform;
    return platform;
}

std::unique_ptr<MainLoop> makeWindowsMainLoop() { return std::make_unique<GLibMainLoop>(); }

}  // namespace tactory
