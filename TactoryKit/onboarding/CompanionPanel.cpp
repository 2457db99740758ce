/*
 * Runs the companion panel as a state machine driven by timers. show() records the permission and
 * starts a repeating tick that asks the platform afresh, then shows, hides or moves the panel. The
 * first tick or call that finds the settings window in front goes through presentPanel(), which
 * places the panel directly or starts a fly-in with its own frame timer. While isAnimatingLaunch_
 * is set, tracking moves just the target, launchToFrame_, and the animation step sets the frame.
 * Clearing currentPermission_ in hide() turns late callbacks into no-ops.
 */
#include "CompanionPanel.h"

namespace tactory {

CompanionPanelController::CompanionPanelController(Platform& platform, MainLoop& mainLoop, Clock& clock,
                                                   SurfaceFactory makeSurface)
    : platform_(platform), mainLoop_(mainLoop), clock_(clock), makeSurface_(std::move(makeSurface)) {}

// The timers' tokens go first, so that no tick can reach a half-destroyed controller.
CompanionPanelController::~CompanionPanelController() {
    trackingTimer_.reset();
    launchDisplayLink_.reset();
    settlePasses_.clear();
}

double CompanionPanelController::secondsNow() {
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

// May be called again for another permission: clearing didPresentCurrentPanel_ makes the panel
// present anew. If the settings app is not yet in front, the source frame waits here until a later
// tick can present.
void CompanionPanelController::show(SystemPermissionKind kind, std::optional<Rect> sourceFrameInScreen) {
    currentPermission_ = kind;
    pendingSourceFrameInScreen_ = sourceFrameInScreen;
    didPresentCurrentPanel_ = false;
    // The surface is made on the first show() and kept through hide(), so later calls reuse it.
    if (!panel_) panel_ = makeSurface_();
    panel_->setInstruction(permissionDragInstruction(kind));
    startTrackingTimer();
    updatePanelVisibility();
}

void CompanionPanelController::stopAnimation() {
    isAnimatingLaunch_ = false;
    launchDisplayLink_.reset();
}

// Settle passes stay scheduled, but they return early while no permission is current. Alpha goes
// back to 1 because a fly-in may have been cut short.
void CompanionPanelController::hide() {
    stopAnimation();
    trackingTimer_.reset();
    if (panel_) {
        panel_->orderOut();
        panel_->setAlpha(1);
    }
    currentPermission_.reset();
    orderedWindowNumber_.reset();
    pendingSourceFrameInScreen_.reset();
    didPresentCurrentPanel_ = false;
}

void CompanionPanelController::startTrackingTimer() {
    trackingTimer_ = mainLoop_.schedule(trackingInterval, [this] {
        updatePanelVisibility();
        refreshPosition();
        // Each schedule covers one tick, so the callback arms the next. An empty token means
        // hide() ran during this tick, and tracking must stay stopped.
        if (trackingTimer_) startTrackingTimer();
    });
}

std::optional<SystemSettingsWindowContext> CompanionPanelController::settingsContext() {
    try {
        auto windows = platform_.windows().onScreenWindows();
        // A window list that cannot be had is treated like a settings app without a window: the
        // panel goes out of sight.
        if (!windows) return std::nullopt;
        return systemSettingsWindowContext(platform_.workspace().runningApplications(), *windows,
                                           platform_.windows().displays());
    } catch (const PlatformUnavailableError&) {
        return std::nullopt;
    }
}

bool CompanionPanelController::isSystemSettingsFrontmost() {
    try {
        auto frontmost = platform_.workspace().frontmostApplication();
        return frontmost && isSystemSettingsIdentifier(frontmost->bundleIdentifier);
    } catch (const PlatformUnavailableError&) {
        return false;
    }
}

Point CompanionPanelController::panelOrigin(const SystemSettingsWindowContext& context) {
    return preferredPanelOrigin(companionPanelSize, context.bounds, platform_.windows().displays());
}

void CompanionPanelController::updatePanelVisibility() {
    if (!panel_ || !currentPermission_) return;
    std::optional<SystemSettingsWindowContext> context;
    if (isSystemSettingsFrontmost()) context = settingsContext();
    // didPresentCurrentPanel_ is left as it is, so when the settings app comes back the panel
    // reappears docked, without a second fly-in.
    if (!context) {
        stopAnimation();
        panel_->orderOut();
        return;
    }
    if (!didPresentCurrentPanel_) {
        presentPanel(*context);
        didPresentCurrentPanel_ = true;
        return;
    }
    // Both values must be read before orderedWindowNumber_ is overwritten; they decide below
    // whether the panel needs restacking.
    auto previous = orderedWindowNumber_;
    bool wasVisible = panel_->isVisible();
    orderedWindowNumber_ = context->windowNumber;
    Point origin = panelOrigin(*context);
    // Setting the frame now would make the panel jump off its curve. The next animation step picks
    // up the new target instead.
    if (isAnimatingLaunch_) {
        launchToFrame_.origin = origin;
    } else if (panel_->frame().origin != origin) {
        panel_->setFrame({origin, companionPanelSize});
    }
    // Restacks when the settings window changed or the panel was hidden, not on every 150 ms tick.
    if (!(previous == context->windowNumber && wasVisible)) panel_->orderAbove(context->windowNumber);
}

// Does not ask which app is in front; it relies on updatePanelVisibility(), called before it by
// the timers, to have hidden the panel if needed.
void CompanionPanelController::refreshPosition() {
    if (!panel_ || !currentPermission_ || !panel_->isVisible()) return;
    auto context = settingsContext();
    if (!context) return;
    Point origin = panelOrigin(*context);
    if (isAnimatingLaunch_) {
        launchToFrame_.origin = origin;
        return;
    }
    if (panel_->frame().origin != origin) panel_->setFrame({origin, companionPanelSize});
}

void CompanionPanelController::presentPanel(const SystemSettingsWindowContext& context) {
    Point origin = panelOrigin(context);
    Size size = companionPanelSize;
    orderedWindowNumber_ = context.windowNumber;
    const auto& source = pendingSourceFrameInScreen_;
    // An absent or empty source frame gives nothing to fly from, so the panel appears at its dock
    // at full alpha.
    if (source && source->width() > 0 && source->height() > 0) {
        launchDisplayLink_.reset();
        isAnimatingLaunch_ = true;
        launchFromFrame_ = *source;
        launchToFrame_ = {origin, size};
        launchStartTime_ = secondsNow();
        ++launchSettleGeneration_;
        panel_->setAlpha(launchInitialAlpha);
        panel_->setFrame(*source);
        panel_->orderAbove(context.windowNumber);
        // The first step runs at once, with progress near 0, so the panel starts at the source
        // frame. Later steps come from the frame timer.
        stepLaunchAnimation();
        if (isAnimatingLaunch_) scheduleAnimationFrame();
        scheduleLaunchSettlePasses(launchSettleGeneration_);
    } else {
        stopAnimation();
        panel_->setAlpha(1);
        panel_->setFrame({origin, size});
        panel_->orderAbove(context.windowNumber);
    }
}

void CompanionPanelController::scheduleAnimationFrame() {
    launchDisplayLink_ = mainLoop_.schedule(animationFrameInterval, [this] {
        stepLaunchAnimation();
        if (isAnimatingLaunch_) scheduleAnimationFrame();
    });
}

void CompanionPanelController::stepLaunchAnimation() {
    if (!panel_) {
        stopAnimation();
        return;
    }
    // Elapsed time sets the progress, so late or missed frames do not slow the flight. A clock
    // that steps back counts as zero.
    double t = std::max(0.0, secondsNow() - launchStartTime_);
    Rect frame;
    // The spring is still slightly short of 1 at this point, so the last step sets the exact
    // target, looked up again in case the window moved. Without a context the last known target is
    // used.
    if (t >= launchAnimationDuration) {
        isAnimatingLaunch_ = false;
        // The frame timer ends with this step; its token is dropped once the step returns.
        panel_->setAlpha(1);
        if (auto context = settingsContext()) {
            orderedWindowNumber_ = context->windowNumber;
            launchToFrame_ = {panelOrigin(*context), companionPanelSize};
        }
        frame = launchToFrame_;
    } else {
        double progress = launchSpringProgress(t, launchAnimationResponse);
        // Alpha rises with the spring from 0.9 to 1; at progress 0.5 it is 0.95.
        panel_->setAlpha(launchInitialAlpha + (1 - launchInitialAlpha) * progress);
        frame = curvedFrame(launchFromFrame_, launchToFrame_, progress);
    }
    panel_->setFrame(frame);
    if (orderedWindowNumber_) panel_->orderAbove(*orderedWindowNumber_);
}

// With a 0.72 second flight, the passes at 180 and 420 ms correct the moving target, and those at
// 840 and 1200 ms correct the docked frame. The generation makes passes of an earlier fly-in
// return without acting.
void CompanionPanelController::scheduleLaunchSettlePasses(uint64_t generation) {
    settlePasses_.clear();
    for (auto delay : settlePassDelays) {
        settlePasses_.push_back(mainLoop_.schedule(delay, [this, generation] {
            if (!currentPermission_ || launchSettleGeneration_ != generation) return;
            updatePanelVisibility();
            refreshPosition();
        }));
    }
}

}  // namespace tactory
