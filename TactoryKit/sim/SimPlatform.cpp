/*
 * Binds one simulated desktop to a full set of services and hands them out through the platform
 * interface. The platform owns both; every service refers to the same desktop, which is how a
 * change made through one becomes visible to another. The accessors return the same service
 * objects on each call, valid only while the platform lives. The functions at the end load a
 * desktop and give it to a new platform.
 */
#include "SimPlatform.h"

#include "SimOverlayWindows.h"
#include "SimServices.h"

namespace tactory {

namespace sim {

std::optional<std::string> SimPermissionStore::systemDatabasePath() {
    std::lock_guard lock(desktop_.mutex);
    return desktop_.systemDatabasePath;
}

std::optional<std::string> SimPermissionStore::userDatabasePath() {
    std::lock_guard lock(desktop_.mutex);
    return desktop_.userDatabasePath;
}

}  // namespace sim

// Defined here so that the header can do with a forward declaration. The main loop records the
// constructing thread as the main thread, so the thread that builds the platform matters.
struct SimPlatform::Services {
    explicit Services(sim::Desktop& desktop)
        : accessibility(desktop), windows(desktop), input(desktop), workspace(desktop), notifications(desktop),
          mainLoop(desktop), permissions(desktop), clock(desktop), privateWindowEvents(desktop), overlays(desktop) {}
    sim::SimAccessibility accessibility;
    sim::SimWindowServer windows;
    sim::SimInput input;
    sim::SimWorkspace workspace;
    sim::SimNotifications notifications;
    sim::SimMainLoop mainLoop;
    sim::SimPermissionStore permissions;
    sim::SimClock clock;
    sim::SimPrivateWindowEvents privateWindowEvents;
    sim::SimOverlayWindows overlays;
};

// The desktop_ member is declared before services_, so it is set first and destroyed last, and the
// services' references stay valid throughout. The pointer passed in must not be null, since it is
// dereferenced here through desktop_; the parameter itself is empty after the move.
SimPlatform::SimPlatform(std::unique_ptr<sim::Desktop> desktop)
    : desktop_(std::move(desktop)), services_(std::make_unique<Services>(*desktop_)) {}

// Destroying the unique_ptr needs the complete Services type, so the destructor cannot be
// defaulted in the header.
SimPlatform::~SimPlatform() = default;

Accessibility& SimPlatform::accessibility() { return services_->accessibility; }
WindowServer& SimPlatform::windows() { return services_->windows; }
InputEvents& SimPlatform::input() { return services_->input; }
Workspace& SimPlatform::workspace() { return services_->workspace; }
Notifications& SimPlatform::notifications() { return services_->notifications; }
MainLoop& SimPlatform::mainLoop() { return services_->mainLoop; }
PermissionStore& SimPlatform::permissions() { return services_->permissions; }
Clock& SimPlatform::clock() { return services_->clock; }
PrivateWindowEvents& SimPlatform::privateWindowEvents() { return services_->privateWindowEvents; }
// Points at a member, so it is never null on this platform.
OverlayWindows* SimPlatform::overlays() { return &services_->overlays; }
std::string SimPlatform::accessibilityProblem() { return accessibilityServiceProblem(); }
std::string SimPlatform::accessibilityServiceProblem() { return desktop_->accessibilityServiceProblem.value_or(""); }
sim::SimOverlayWindows& SimPlatform::simOverlays() { return services_->overlays; }

std::vector<nlohmann::json> SimPlatform::events() const {
    // The result is built under the lock, so the caller's list does not change as later events
    // arrive.
    std::lock_guard lock(desktop_->mutex);
    return desktop_->events();
}

// The desktop is loaded before the platform is constructed, so a load that throws leaves no
// platform behind.
std::unique_ptr<Platform> makeSimPlatformFromFile(const std::string& path) {
    return std::make_unique<SimPlatform>(sim::loadDesktopFromFile(path));
}

std::unique_ptr<SimPlatform> makeSimPlatform(const nlohmann::ordered_json& document, const std::string& sourceName,
                                             const std::string& baseDirectory) {
    return std::make_unique<SimPlatform>(sim::loadDesktop(document, sourceName, baseDirectory));
}

std::unique_ptr<SimPlatform> makeSimPlatformFromText(const std::string& text, const std::string& sourceName,
                                                     const std::string& baseDirectory) {
    return std::make_unique<SimPlatform>(sim::loadDesktopFromText(text, sourceName, baseDirectory));
}

}  // namespace tactory
