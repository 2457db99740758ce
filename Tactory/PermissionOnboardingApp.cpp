#include "PermissionOnboardingApp.h"

#include <glib.h>
#include <unistd.h>

#include "BundleLocation.h"
#include "PlatformChoice.h"
#include "TactoryWindowsLoader.h"

namespace tactory::windows {
namespace {

// Our windows keep real time, whatever desktop answers the permission questions.
class SteadyClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // Nanoseconds become whole microseconds, so 1500 ns sleeps 1 µs. The clamp to zero matters
    // because gulong is unsigned: a negative duration would turn into an enormous sleep.
    void sleep(std::chrono::nanoseconds duration) override { g_usleep(gulong(std::max<int64_t>(0, duration.count() / 1000))); }
    double wallSecondsSince1970() override { return double(g_get_real_time()) / 1e6; }
};

// Our windows' module, with the X display open for them.
const TactoryWindows& openDisplay() {
    // The module comes first because opening the display is one of its functions. A module that
    // does not load throws std::runtime_error here, a different type from the error for a missing
    // display.
    const TactoryWindows& windows = loadTactoryWindows();
    if (!windows.openDisplay()) {
        throw PlatformUnavailableError(
            "The permission onboarding window needs an X display: DISPLAY is not set or the display cannot be opened.");
    }
    return windows;
}

// The app's own icon on every window of ours, once for the process.
void setAppIcon(const TactoryWindows& windows, const WindowTexts& texts) {
    static bool set = false;
    if (set) return;
    set = true;
    windows.setDefaultIcon(texts);
}

WindowTexts windowTexts(Platform& platform) {
    WindowTexts texts;
    texts.appName = PermissionSupport::currentBundleDisplayName();
    std::optional<std::string> bundle;
    try {
        bundle = PermissionSupport::currentAppBundleURL(platform.workspace());
    } catch (const PlatformUnavailableError&) {
    }
    texts.tileTitle = PermissionSupport::bundleTileTitle(bundle);
    std::string icon = MainBundle::current().path + "/Contents/Resources/CorvaneComputerUse.png";
    if (::access(icon.c_str(), R_OK) == 0) texts.iconImagePath = icon;
    for (auto kind : allSystemPermissionKinds()) {
        texts.permissions.push_back({kind, permissionTitle(kind), permissionSubtitle(kind)});
    }
    return texts;
}

class OnboardingSession final : public PresentedOnboarding {
public:
    OnboardingSession(Platform& platform, const TactoryWindows& windows, std::function<void(OnboardingEnd)> onEnd)
        : platform_(platform),
          windows_(windows),
          texts_(windowTexts(platform)),
          loop_(makeWindowsMainLoop()),
          panel_(platform, *loop_, clock_,
                 [this, &windows] {
                     return windows.makeCompanionPanel(
                         texts_, [this] { onboarding_->backPressed(); },
                         [this](const Rect& frame) { return flipped(frame); }, [this] { return bundleURL(); });
                 }),
          window_(windows.makeOnboardingWindow(
              texts_,
              [this](SystemPermissionKind kind, std::optional<Rect> frame) {
                  if (frame) frame = flipped(*frame);
                  onboarding_->allowPressed(kind, frame);
              },
              [this] { onboarding_->windowClosed(); })) {
        onboarding_ = std::make_unique<PermissionOnboarding>(*loop_, clock_, *window_, panel_,
                                                             OnboardingActions::forDesktop(platform), std::move(onEnd));
    }
    ~OnboardingSession() override { onboarding_.reset(); }

    void start() {
        setAppIcon(windows_, texts_);
        onboarding_->start();
        window_->present();
    }
    void bringToFront() override { window_->present(); }
    MainLoop& loop() { return *loop_; }

private:
    std::optional<std::string> bundleURL() {
        try {
            return PermissionSupport::currentAppBundleURL(platform_.workspace());
        } catch (const PlatformUnavailableError&) {
            // Without a bundle path the tile's press only beeps and no drag starts.
            return std::nullopt;
        }
    }

    // Used in both directions, for the button's frame going to the flow and for the panel's frame
    // coming back, as a vertical mirror undoes itself. When the displays cannot be read, the frame
    // passes through unchanged.
    Rect flipped(const Rect& frame) {
        try {
            return bottomLeftRect(frame, platform_.windows().displays());
        } catch (const PlatformUnavailableError&) {
            return frame;
        }
    }

    Platform& platform_;
    const TactoryWindows& windows_;
    WindowTexts texts_;
    std::unique_ptr<MainLoop> loop_;
    SteadyClock clock_;
    CompanionPanelController panel_;
    std::unique_ptr<OnboardingWindowView> window_;
    std::unique_ptr<PermissionOnboarding> onboarding_;
};

}  // namespace

void launchPermissionOnboarding(Platform& platform) {
    if (PermissionDiagnostics::current(platform).allGranted()) return;
    const TactoryWindows& windows = openDisplay();
    OnboardingSession* running = nullptr;
    OnboardingSession session(platform, windows, [&running](OnboardingEnd) {
        // Completion, a close or a relaunch ends the command-line start, and with it the process.
        if (running) running->loop().quit();
    });
    running = &session;
    session.start();
    session.loop().run();
}

std::unique_ptr<PresentedOnboarding> presentPermissionOnboarding(Platform& platform,
                                                                 std::function<void(OnboardingEnd)> onEnd) {
    if (PermissionDiagnostics::current(platform).allGranted()) return nullptr;
    const TactoryWindows& windows = openDisplay();
    // Kept on the heap so that its address, captured by the callbacks, stays the same when the
    // handle is passed on.
    auto session = std::make_unique<OnboardingSession>(platform, windows, std::move(onEnd));
    session->start();
    return session;
}

}  // namespace tactory::windows
