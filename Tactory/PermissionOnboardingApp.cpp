/*
 * Joins the onboarding flow to its windows, its clock and a GLib main loop, and offers it in two
 * ways. Both entry points first return early when nothing needs granting, then load the windows
 * module and open the display, then build a session and start it. One then blocks on the session's
 * own loop until the flow ends; the other hands the session to a caller whose loop is already
 * running. Inside a session, window callbacks go to the flow object, with screen frames flipped
 * between top-left and bottom-left coordinates on the way.
 */
#include "PermissionOnboardingApp.h"

#include <gio/gio.h>
#include <unistd.h>

#include "BundleLocation.h"
#include "GLibMainLoop.h"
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

// The order of the kinds here becomes the order of the cards, since the window walks this list
// when it builds them.
WindowTexts windowTexts() {
    WindowTexts texts;
    texts.appName = PermissionSupport::currentBundleDisplayName();
    for (auto kind : allSystemPermissionKinds()) {
        texts.permissions.push_back({kind, permissionTitle(kind), permissionSubtitle(kind)});
    }
    return texts;
}

// The closest honest step on an X11 desktop: apps join the accessibility bus when the desktop's
// toolkit accessibility setting is on, and only when they start.
void turnOnToolkitAccessibility() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    // GSettings aborts the process on a schema that is not installed or a key the schema lacks, so
    // both are looked up before g_settings_new. TRUE extends the search to the parent schema
    // sources.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return;
    if (g_settings_schema_has_key(schema, "toolkit-accessibility")) {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        g_settings_set_boolean(settings, "toolkit-accessibility", TRUE);
        // Settings are written asynchronously; this waits until the change has left the process.
        g_settings_sync();
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

// A new instance of this executable, detached; the bare start shows the window again if needed.
bool relaunchThisExecutable() {
    // The link gives the executable's path whatever name or directory it was started with. The
    // string is allocated by GLib and is freed once the spawn has been tried.
    gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
    if (!executable) return false;
    gchar* argv[] = {executable, nullptr};
    bool started = g_spawn_async(nullptr, argv, nullptr,
                                 GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                 nullptr, nullptr);
    g_free(executable);
    return started;
}

// Starts from the standard actions and replaces three of them on the "linux" backend; the
// remaining ones, and those of other backends, stay as they are. Requesting a kind other than
// accessibility does nothing there.
OnboardingActions actionsFor(Platform& platform) {
    OnboardingActions actions = OnboardingActions::standard(platform);
    if (platform.backendName() == "linux") {
        actions.requestPermission = [](SystemPermissionKind kind) {
            if (kind == SystemPermissionKind::accessibility) turnOnToolkitAccessibility();
        };
        actions.guidanceText = [](SystemPermissionKind kind) {
            return std::string(kind == SystemPermissionKind::accessibility
                                   ? "ACCESSIBILITY IS ON: RESTART YOUR APPS TO FINISH"
                                   : "COMPLETE IN SYSTEM SETTINGS");
        };
        actions.relaunch = relaunchThisExecutable;
    }
    return actions;
}

// Owns everything one onboarding run needs. The callbacks given to the panel and the window
// capture `this` and reach through onboarding_, which the constructor body sets last, so they must
// not fire during construction and the session must not move in memory.
class OnboardingSession final : public PresentedOnboarding {
public:
    OnboardingSession(Platform& platform, const TactoryWindows& windows, std::function<void(OnboardingEnd)> onEnd)
        : platform_(platform),
          texts_(windowTexts()),
          panel_(platform, loop_, clock_,
                 [this, &windows] {
                     // Capturing the table by reference holds because a successfully loaded module
                     // is never unloaded.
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
        onboarding_ = std::make_unique<PermissionOnboarding>(loop_, clock_, *window_, panel_, actionsFor(platform),
                                                             std::move(onEnd));
    }
    // The flow is released first, while the loop, clock, window and panel it was built with still
    // exist.
    ~OnboardingSession() override { onboarding_.reset(); }

    void start() {
        onboarding_->start();
        window_->present();
    }
    GLibMainLoop& loop() { return loop_; }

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
    WindowTexts texts_;
    // The loop and the clock are declared before panel_, whose constructor takes both; members are
    // initialised in this order.
    GLibMainLoop loop_;
    SteadyClock clock_;
    CompanionPanelController panel_;
    std::unique_ptr<OnboardingWindowView> window_;
    std::unique_ptr<PermissionOnboarding> onboarding_;
};

}  // namespace

void launchPermissionOnboarding(Platform& platform) {
    if (PermissionDiagnostics::current(platform).allGranted()) return;
    const TactoryWindows& windows = openDisplay();
    windows.setDefaultIconName("preferences-desktop-accessibility");
    // Stays null until the session is fully built, so an end reported during construction finds no
    // loop to quit.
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
