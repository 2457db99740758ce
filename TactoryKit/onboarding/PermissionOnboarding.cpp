/*
 * Runs a permission onboarding from a repeating timer: each tick reads the permission state into
 * state_ and redraws the cards when they differ from the last ones shown. The desktop is reached
 * through a table of replaceable functions, built in a standard form or with the desktop's own
 * permission steps. A press on Allow updates panel and cards on the calling thread and leaves the
 * slower steps to std::async. Closing, completion and a successful relaunch all end in finish(),
 * which stops the timer and reports the outcome. Ticks begin only with start().
 */
#include "PermissionOnboarding.h"

#include <system_error>

#include "BundleLocation.h"

namespace tactory {

// The lambdas keep a reference to the platform, so it must outlive these actions and every copy of
// them, including the copies running on a worker thread.
OnboardingActions OnboardingActions::standard(Platform& platform) {
    OnboardingActions actions;
    actions.readDiagnostics = [&platform] { return PermissionDiagnostics::current(platform); };
    actions.requestPermission = [&platform](SystemPermissionKind kind) {
        if (kind == SystemPermissionKind::accessibility) PermissionSupport::requestAccessibilityPrompt(platform.accessibility());
    };
    actions.openSettings = [&platform](SystemPermissionKind kind) {
        PermissionSupport::openSystemSettings(platform.workspace(), kind);
    };
    actions.relaunch = [&platform] {
        auto bundle = PermissionSupport::currentAppBundleURL(platform.workspace());
        if (!bundle) return false;
        try {
            // Only a launch that yields a process id counts as started; any other result lets
            // allowPressed keep this instance running.
            return platform.workspace().launchApplication(*bundle, std::chrono::milliseconds(5000)).pid.has_value();
        } catch (const PlatformUnavailableError&) {
            return false;
        }
    };
    actions.guidanceText = [](SystemPermissionKind) { return std::string("COMPLETE IN SYSTEM SETTINGS"); };
    return actions;
}

OnboardingActions OnboardingActions::forDesktop(Platform& platform) {
    OnboardingActions actions = standard(platform);
    PermissionRequests* requests = platform.permissionRequests();
    // A desktop without its own permission steps keeps the standard actions unchanged.
    if (!requests) return actions;
    actions.requestPermission = [requests](SystemPermissionKind kind) {
        if (kind == SystemPermissionKind::accessibility) requests->enableAppAccessibility();
    };
    // The settings links are the other platform's: opened here they would reach a browser.
    actions.openSettings = nullptr;
    actions.guidanceText = [](SystemPermissionKind kind) {
        return std::string(kind == SystemPermissionKind::accessibility ? "ACCESSIBILITY IS ON: RESTART YOUR APPS TO FINISH"
                                                                       : "COMPLETE IN SYSTEM SETTINGS");
    };
    // Only the app bundle is started again: without one, Restart does nothing.
    actions.relaunch = [&platform, requests] {
        std::optional<std::string> bundle;
        try {
            bundle = PermissionSupport::currentAppBundleURL(platform.workspace());
        } catch (const PlatformUnavailableError&) {
        }
        if (!bundle) return false;
        auto info = BundleInfo::read(*bundle);
        auto executable = info ? info->string("CFBundleExecutable") : std::nullopt;
        // The desktop is given the executable rather than the bundle, so an Info.plist that names
        // none means there is nothing to start.
        if (!executable || executable->empty()) return false;
        return requests->relaunchApp(PermissionSupport::standardizedPath(*bundle + "/Contents/MacOS/" + *executable));
    };
    return actions;
}

// state_ is declared after actions_, so its first diagnostics come from the member that was
// already moved into place. readDiagnostics must be set; the other actions are tested before they
// are called.
PermissionOnboarding::PermissionOnboarding(MainLoop& mainLoop, Clock& clock, OnboardingWindowView& view,
                                           CompanionPanelController& panel, OnboardingActions actions,
                                           std::function<void(OnboardingEnd)> onEnd)
    : mainLoop_(mainLoop),
      clock_(clock),
      view_(view),
      panel_(panel),
      actions_(std::move(actions)),
      onEnd_(std::move(onEnd)),
      state_(actions_.readDiagnostics()) {}

// The timer goes first so that no further tick is asked for, then the running steps are awaited,
// since they may still use the platform.
PermissionOnboarding::~PermissionOnboarding() {
    refreshTimer_.reset();
    waitForDesktopSteps();
}

void PermissionOnboarding::start() {
    refreshUI();
    scheduleRefresh();
}

void PermissionOnboarding::scheduleRefresh() {
    // Each tick arms the next one. finished_ is read after refreshState may have run onEnd_, so
    // the controller must outlive that callback.
    refreshTimer_ = mainLoop_.schedule(refreshTimerInterval, [this] {
        refreshState();
        if (!finished_) scheduleRefresh();
    });
}

void PermissionOnboarding::refreshUI() {
    // Cards depend on the time as well as on the permissions: after Allow at 0 ms, the restart
    // offer appears on the first tick at or after 1500 ms, even if the diagnostics have not
    // changed.
    OnboardingCards cards = state_.cards(clock_.now());
    if (auto guided = state_.activeGuidance(); guided && actions_.guidanceText) {
        cards.guidanceText = actions_.guidanceText(*guided);
    }
    // shownCards_ is empty before the first call and equals no cards, so the first call always
    // draws.
    if (shownCards_ == cards) return;
    shownCards_ = cards;
    view_.showCards(cards);
}

void PermissionOnboarding::allowPressed(SystemPermissionKind kind, std::optional<Rect> sourceFrame) {
    if (finished_) return;
    if (state_.allow(kind, clock_.now()) == OnboardingState::AllowOutcome::relaunch) {
        panel_.hide();
        // Without a new instance (no bundle found, or it would not start) this one stays.
        if (actions_.relaunch && actions_.relaunch()) finish(OnboardingEnd::relaunched);
        return;
    }
    panel_.show(kind, sourceFrame);
    refreshUI();
    // The steps use only the desktop's services, never the window or this controller.
    std::erase_if(steps_, [](const std::future<void>& step) {
        return step.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // The functions and the kind are copied, so the worker thread never touches actions_. The
    // request returns before the settings open.
    auto steps = [request = actions_.requestPermission, open = actions_.openSettings, kind] {
        if (request) request(kind);
        if (open) open(kind);
    };
    try {
        steps_.push_back(std::async(std::launch::async, steps));
    } catch (const std::system_error&) {
        steps();  // no thread to be had: late, but done
    }
}

void PermissionOnboarding::waitForDesktopSteps() {
    // Blocks the calling thread. steps_ has no lock, so this and allowPressed belong on the same
    // thread.
    for (auto& step : steps_) step.wait();
    steps_.clear();
}

void PermissionOnboarding::backPressed() {
    panel_.hide();
    // Guidance ends before the redraw, or the card would stay a placeholder. The time of the
    // request is kept, so the restart offer can still appear.
    state_.endGuidance();
    refreshUI();
    view_.present();
}

void PermissionOnboarding::windowClosed() {
    if (finished_) return;
    panel_.hide();
    finish(OnboardingEnd::closed);
}

void PermissionOnboarding::refreshState() {
    if (finished_) return;
    auto outcome = state_.refresh(actions_.readDiagnostics());
    refreshUI();
    if (outcome.endGuidance) panel_.hide();
    if (outcome.completeOnboarding) {
        panel_.hide();
        view_.close();
        finish(OnboardingEnd::completed);
    }
}

void PermissionOnboarding::finish(OnboardingEnd end) {
    // Set before the callback, so a press, a close or a tick arriving from inside it returns at
    // once and the end is not reported again.
    finished_ = true;
    refreshTimer_.reset();
    if (onEnd_) onEnd_(end);
}

}  // namespace tactory
