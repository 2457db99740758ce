#pragma once

// The onboarding window's controller: it reads the permission state four times a second, keeps
// the cards in step with it, sends the user to the settings with the companion panel, offers the
// restart when a grant does not take effect, and reports the end of the onboarding to its caller,
// which decides what ends with it: the command-line start ends its process, the app agent only
// closes the window.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "CompanionPanel.h"
#include "OnboardingState.h"

namespace tactory {

// The window itself.
class OnboardingWindowView {
public:
    virtual ~OnboardingWindowView() = default;
    // Rebuilds the cards; called only when what they show changes, so a button held down survives.
    virtual void showCards(const OnboardingCards& cards) = 0;
    // Shows the window, makes it key and brings it to the front.
    virtual void present() = 0;
    virtual void close() = 0;
};

// What the onboarding asks of the desktop.
struct OnboardingActions {
    std::function<PermissionDiagnostics()> readDiagnostics;
    // The platform's own step for a permission before the settings open (the accessibility prompt).
    std::function<void(SystemPermissionKind)> requestPermission;
    std::function<void(SystemPermissionKind)> openSettings;
    // Starts a new instance of the app; false when none could be started.
    std::function<bool()> relaunch;
    // The placeholder's text while a permission is guided.
    std::function<std::string(SystemPermissionKind)> guidanceText;

    // The platform's permission state and settings, and a relaunch of the app bundle.
    static OnboardingActions standard(Platform& platform);
    // The standard actions, with the desktop's own permission steps where it has them: its
    // accessibility switch in place of the prompt and of the settings (whose links name another
    // platform's panes), and its relaunch of the app bundle's executable.
    static OnboardingActions forDesktop(Platform& platform);
};

enum class OnboardingEnd { completed, closed, relaunched };

class PermissionOnboarding {
public:
    static constexpr std::chrono::milliseconds refreshTimerInterval{250};

    // `mainLoop` and `clock` drive the refresh timer and the restart rule.
    PermissionOnboarding(MainLoop& mainLoop, Clock& clock, OnboardingWindowView& view, CompanionPanelController& panel,
                         OnboardingActions actions, std::function<void(OnboardingEnd)> onEnd);
    ~PermissionOnboarding();
    PermissionOnboarding(const PermissionOnboarding&) = delete;
    PermissionOnboarding& operator=(const PermissionOnboarding&) = delete;

    // Shows the first cards and starts the refresh timer.
    void start();
    // Allow (or Restart) pressed on a card; `sourceFrame` is the button's frame on screen. The card
    // turns to its guided state at once; the desktop's steps (the prompt, opening the settings),
    // which may wait for a program they start, run off the main thread.
    void allowPressed(SystemPermissionKind kind, std::optional<Rect> sourceFrame);
    // Waits for the desktop steps of the Allow presses so far.
    void waitForDesktopSteps();
    // The companion panel's back button.
    void backPressed();
    // The user closed the window.
    void windowClosed();
    // One refresh tick: the permission state read anew.
    void refreshState();

    const OnboardingState& state() const { return state_; }

private:
    void refreshUI();
    void scheduleRefresh();
    void finish(OnboardingEnd end);

    MainLoop& mainLoop_;
    Clock& clock_;
    OnboardingWindowView& view_;
    CompanionPanelController& panel_;
    OnboardingActions actions_;
    std::function<void(OnboardingEnd)> onEnd_;
    OnboardingState state_;
    std::optional<OnboardingCards> shownCards_;
    std::shared_ptr<void> refreshTimer_;
    bool finished_ = false;
    // The desktop's steps of Allow presses still running; the destructor waits for them.
    std::vector<std::future<void>> steps_;
};

}  // namespace tactory
