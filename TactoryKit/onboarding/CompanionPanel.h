#pragma once

// The companion panel: after Allow, a small floating panel docks under the settings app's window
// with an arrow, the drag instruction and a tile of the app to drag into the permission list. It
// shows only while the settings app is in front with a window, follows that window, and flies in
// from the pressed button the first time it shows for a permission.
//
// The panel's window is behind `CompanionPanelSurface`, so the whole state machine runs against the
// simulated desktop in tests and against a GTK window in the executable.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CompanionPanelGeometry.h"
#include "PermissionDiagnostics.h"
#include "Platform.h"

namespace tactory {

// The panel's window. Frames are in bottom-left screen points.
class CompanionPanelSurface {
public:
    virtual ~CompanionPanelSurface() = default;
    virtual void setInstruction(const std::string& text) = 0;
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual bool isVisible() const = 0;
    // Shows the panel just above the settings window with this number.
    virtual void orderAbove(uint32_t windowNumber) = 0;
    virtual void orderOut() = 0;
};

class CompanionPanelController {
public:
    using SurfaceFactory = std::function<std::unique_ptr<CompanionPanelSurface>()>;
    static constexpr std::chrono::milliseconds trackingInterval{150};
    static constexpr double launchAnimationDuration = 0.72;
    static constexpr double launchAnimationResponse = 0.72;
    static constexpr double launchInitialAlpha = 0.9;
    // The fly-in is stepped at the display's pace; X11 offers no display link to a client, so a
    // frame timer stands in.
    static constexpr std::chrono::milliseconds animationFrameInterval{16};
    static constexpr std::chrono::milliseconds settlePassDelays[] = {std::chrono::milliseconds(180),
                                                                    std::chrono::milliseconds(420),
                                                                    std::chrono::milliseconds(840),
                                                                    std::chrono::milliseconds(1200)};

    // `platform` answers the running apps, the frontmost app, the window list and the displays;
    // `mainLoop` and `clock` drive the timers and the fly-in.
    CompanionPanelController(Platform& platform, MainLoop& mainLoop, Clock& clock, SurfaceFactory makeSurface);
    ~CompanionPanelController();
    CompanionPanelController(const CompanionPanelController&) = delete;
    CompanionPanelController& operator=(const CompanionPanelController&) = delete;

    void show(SystemPermissionKind kind, std::optional<Rect> sourceFrameInScreen);
    void hide();
    void updatePanelVisibility();
    void refreshPosition();

    std::optional<SystemPermissionKind> currentPermission() const { return currentPermission_; }
    bool isAnimatingLaunch() const { return isAnimatingLaunch_; }
    CompanionPanelSurface* surface() const { return panel_.get(); }

private:
    std::optional<SystemSettingsWindowContext> settingsContext();
    bool isSystemSettingsFrontmost();
    Point panelOrigin(const SystemSettingsWindowContext& context);
    void presentPanel(const SystemSettingsWindowContext& context);
    void startTrackingTimer();
    void scheduleAnimationFrame();
    void stepLaunchAnimation();
    void scheduleLaunchSettlePasses(uint64_t generation);
    void stopAnimation();
    double secondsNow();

    Platform& platform_;
    MainLoop& mainLoop_;
    Clock& clock_;
    SurfaceFactory makeSurface_;
    std::unique_ptr<CompanionPanelSurface> panel_;
    std::optional<SystemPermissionKind> currentPermission_;
    std::optional<uint32_t> orderedWindowNumber_;
    std::shared_ptr<void> trackingTimer_;
    std::optional<Rect> pendingSourceFrameInScreen_;
    bool didPresentCurrentPanel_ = false;
    std::shared_ptr<void> launchDisplayLink_;
    double launchStartTime_ = 0;
    Rect launchFromFrame_;
    Rect launchToFrame_;
    bool isAnimatingLaunch_ = false;
    uint64_t launchSettleGeneration_ = 0;
    std::vector<std::shared_ptr<void>> settlePasses_;
};

}  // namespace tactory
