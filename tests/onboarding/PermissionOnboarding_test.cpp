/*
 * Tests the permission onboarding flow on a simulated desktop, with recorders in place of the
 * window, the system steps and the relaunch. A test presses a card's button or changes the
 * reported diagnostics, runs the main loop so the periodic refresh sees it, then checks the last
 * cards shown, the guidance panel's current permission and the recorded endings. Settings openers
 * run apart from the main loop, so a test calls waitForDesktopSteps() before it reads what they
 * recorded. The last tests check the actions built by forDesktop(), with and without a desktop's
 * own permission steps, down to the executable path handed to the relaunch.
 */
#include "PermissionOnboarding.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "BundleLocation.h"

#include "SimPlatform.h"

namespace tactory {
namespace {

using namespace std::chrono_literals;
using Kind = SystemPermissionKind;
using State = PermissionCardState;

class RecordingView : public OnboardingWindowView {
public:
    // Keeps each set of cards instead of just the latest, so the vector's size tells how many
    // times the cards were rebuilt.
    void showCards(const OnboardingCards& value) override { cards.push_back(value); }
    void present() override { ++presented; }
    void close() override { ++closed; }
    std::vector<OnboardingCards> cards;
    int presented = 0;
    int closed = 0;
};

// A surface that never becomes visible and ignores its orders. It is enough here because these
// tests ask the panel controller for its current permission, not for where the panel is drawn.
class NullSurface : public CompanionPanelSurface {
public:
    void setInstruction(const std::string&) override {}
    Rect frame() const override { return {{0, 0}, companionPanelSize}; }
    void setFrame(const Rect&) override {}
    void setAlpha(double) override {}
    bool isVisible() const override { return false; }
    void orderAbove(uint32_t) override {}
    void orderOut() override {}
};

class OnboardingOnSim : public ::testing::Test {
protected:
    OnboardingOnSim()
        : platform_(makeSimPlatformFromText(R"({"apps": []})")),
          panel_(*platform_, platform_->mainLoop(), platform_->clock(), [] { return std::make_unique<NullSurface>(); }) {
        OnboardingActions actions;
        // Reads the member at call time, so a test that assigns diagnostics_ changes what the next
        // refresh tick sees.
        actions.readDiagnostics = [this] { return diagnostics_; };
        actions.requestPermission = [this](Kind kind) { requested_.push_back(kind); };
        actions.openSettings = [this](Kind kind) { opened_.push_back(kind); };
        // Counts the attempt before reporting the result, so a failed relaunch is counted too.
        actions.relaunch = [this] {
            ++relaunches_;
            return relaunchWorks_;
        };
        // Built in the constructor's body, when the recorders declared below onboarding_ already
        // exist; the callbacks write into them. In the initialiser list it would be created before
        // them.
        onboarding_ = std::make_unique<PermissionOnboarding>(platform_->mainLoop(), platform_->clock(), view_, panel_,
                                                             actions, [this](OnboardingEnd end) { ends_.push_back(end); });
        onboarding_->start();
    }

    // First: its destructor waits for the desktop steps, which record into the members below it.
    ~OnboardingOnSim() override { onboarding_.reset(); }

    void advance(std::chrono::milliseconds time) { platform_->mainLoop().runFor(time); }
    // Needs at least one entry, since back() on an empty vector is undefined. start() in the
    // fixture's constructor has already shown the first cards.
    const OnboardingCards& shown() const { return view_.cards.back(); }

    // Accessibility missing, screen recording granted: one card is left to act on, and granting
    // accessibility completes the flow.
    PermissionDiagnostics diagnostics_{false, true};
    // Declared before panel_, which takes its main loop and clock, so it is built first and
    // destroyed last.
    std::unique_ptr<SimPlatform> platform_;
    CompanionPanelController panel_;
    RecordingView view_;
    std::unique_ptr<PermissionOnboarding> onboarding_;
    std::vector<Kind> requested_, opened_;
    int relaunches_ = 0;
    bool relaunchWorks_ = false;
    std::vector<OnboardingEnd> ends_;
};

TEST_F(OnboardingOnSim, CardsAreRebuiltOnlyWhenTheyChange) {
    ASSERT_EQ(view_.cards.size(), 1u);
    EXPECT_EQ(shown().accessibility, State::allow);
    EXPECT_EQ(shown().screenRecording, State::granted);
    // Ten ticks of the same state leave the cards (and a button held down in them) alone.
    advance(2500ms);
    EXPECT_EQ(view_.cards.size(), 1u);
}

TEST_F(OnboardingOnSim, AllowGuidesThenOffersTheRestartAndTheCallerDecidesTheEnd) {
    onboarding_->allowPressed(Kind::accessibility, Rect{{10, 10}, {104, 44}});
    // The steps may still be running when allowPressed() returns. Waiting here makes it sound to
    // compare the vectors they append to.
    onboarding_->waitForDesktopSteps();
    EXPECT_EQ(requested_, std::vector<Kind>{Kind::accessibility});
    EXPECT_EQ(opened_, std::vector<Kind>{Kind::accessibility});
    // The permission is set although this desktop has no settings app to dock under: it tells
    // which guidance is active, not whether a panel can be seen.
    EXPECT_EQ(panel_.currentPermission(), Kind::accessibility);
    EXPECT_EQ(shown().accessibility, State::guided);

    advance(1500ms);
    EXPECT_EQ(shown().accessibility, State::restart);
    // Restart without a new instance: nothing ends, the card keeps offering it.
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_EQ(relaunches_, 1);
    EXPECT_TRUE(ends_.empty());
    EXPECT_FALSE(panel_.currentPermission());
    // The same press now succeeds, and that alone produces the relaunched ending; the failed
    // attempt left the list empty.
    relaunchWorks_ = true;
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_EQ(ends_, std::vector<OnboardingEnd>{OnboardingEnd::relaunched});
    // Only Allow opens the settings; the restart did not.
    onboarding_->waitForDesktopSteps();
    EXPECT_EQ(opened_.size(), 1u);
}

TEST(PermissionOnboarding, TheCardIsGuidedWhileASlowSettingsOpenerStillRuns) {
    // An opener that waits for a program (xdg-open waits up to 5 s) must not hold the main loop:
    // the card shows its guided state, and the refresh ticks, while the opener still runs.
    auto platform = makeSimPlatformFromText(R"({"apps": []})");
    CompanionPanelController panel(*platform, platform->mainLoop(), platform->clock(),
                                   [] { return std::make_unique<NullSurface>(); });
    RecordingView view;
    std::promise<void> release;
    // A shared_future can be copied along with the lambda that captures it, which a plain future
    // can't.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> openerDone{false};
    int reads = 0;
    OnboardingActions actions;
    actions.readDiagnostics = [&reads] {
        ++reads;
        return PermissionDiagnostics{false, true};
    };
    actions.openSettings = [released, &openerDone](Kind) {
        // The limit keeps a regression from hanging the test: if the opener ran on the main loop,
        // nobody could release it, so it would give up after 2 s, set openerDone and fail the
        // check below.
        released.wait_for(std::chrono::seconds(2));
        openerDone = true;
    };
    PermissionOnboarding onboarding(platform->mainLoop(), platform->clock(), view, panel, actions, nullptr);
    onboarding.start();
    onboarding.allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_EQ(view.cards.back().accessibility, State::guided);
    int readsBefore = reads;
    // Two refresh periods of 250 ms, well within the opener's 2 s limit, so reads must grow while
    // openerDone is still false.
    platform->mainLoop().runFor(500ms);
    EXPECT_GT(reads, readsBefore);
    EXPECT_FALSE(openerDone) << "Allow waited for the settings opener";
    release.set_value();
    onboarding.waitForDesktopSteps();
    EXPECT_TRUE(openerDone);
}

TEST_F(OnboardingOnSim, AGrantEndsTheGuidanceAndBothGrantedCompleteOnce) {
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_TRUE(panel_.currentPermission());
    diagnostics_ = {true, true};
    advance(250ms);
    EXPECT_FALSE(panel_.currentPermission());
    EXPECT_EQ(shown().accessibility, State::granted);
    EXPECT_TRUE(shown().completionVisible);
    EXPECT_EQ(view_.closed, 1);
    EXPECT_EQ(ends_, std::vector<OnboardingEnd>{OnboardingEnd::completed});
    // Takes the grant away and gives it back after completion. A second change to both granted
    // must not add another ending.
    diagnostics_ = {false, true};
    advance(250ms);
    diagnostics_ = {true, true};
    advance(1s);
    EXPECT_EQ(ends_.size(), 1u);
}

TEST_F(OnboardingOnSim, BackAndCloseAreTheUsersChoice) {
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    onboarding_->backPressed();
    EXPECT_FALSE(panel_.currentPermission());
    EXPECT_EQ(shown().accessibility, State::allow);
    // One present() in total across start, Allow and Back.
    EXPECT_EQ(view_.presented, 1);
    onboarding_->windowClosed();
    EXPECT_EQ(ends_, std::vector<OnboardingEnd>{OnboardingEnd::closed});
}

// A desktop with permission steps of its own: the sim desktop's services, and recorded steps.
class RecordingRequests final : public PermissionRequests {
public:
    void enableAppAccessibility() override { ++enabled; }
    bool relaunchApp(const std::string& executablePath) override {
        relaunched.push_back(executablePath);
        return true;
    }
    int enabled = 0;
    std::vector<std::string> relaunched;
};

// Forwards each service to the wrapped platform and differs in permissionRequests() alone, which
// returns its own recorder. It holds the base by reference, so the base must outlive it.
class DesktopWithSteps final : public Platform {
public:
    explicit DesktopWithSteps(Platform& base) : base_(base) {}
    std::string backendName() const override { return base_.backendName(); }
    Accessibility& accessibility() override { return base_.accessibility(); }
    WindowServer& windows() override { return base_.windows(); }
    InputEvents& input() override { return base_.input(); }
    Workspace& workspace() override { return base_.workspace(); }
    Notifications& notifications() override { return base_.notifications(); }
    MainLoop& mainLoop() override { return base_.mainLoop(); }
    PermissionStore& permissions() override { return base_.permissions(); }
    Clock& clock() override { return base_.clock(); }
    PermissionRequests* permissionRequests() override { return &requests; }
    RecordingRequests requests;

private:
    Platform& base_;
};

TEST(OnboardingActions, ADesktopsOwnStepsReplaceThePromptTheSettingsTheGuidanceAndTheRelaunch) {
    auto sim = makeSimPlatformFromText(R"({"apps": []})");
    DesktopWithSteps desktop(*sim);
    OnboardingActions own = OnboardingActions::forDesktop(desktop);
    own.requestPermission(Kind::screenRecording);
    // Asking for screen recording must not switch accessibility on; the request for accessibility
    // below raises the count to 1.
    EXPECT_EQ(desktop.requests.enabled, 0);
    own.requestPermission(Kind::accessibility);
    EXPECT_EQ(desktop.requests.enabled, 1);
    // The settings links name the other platform's panes: nothing opens them (no browser).
    EXPECT_FALSE(own.openSettings);
    EXPECT_EQ(own.guidanceText(Kind::accessibility), "ACCESSIBILITY IS ON: RESTART YOUR APPS TO FINISH");
    EXPECT_EQ(own.guidanceText(Kind::screenRecording), "COMPLETE IN SYSTEM SETTINGS");

    // A desktop without steps of its own keeps the standard ones.
    OnboardingActions standard = OnboardingActions::forDesktop(*sim);
    EXPECT_EQ(standard.guidanceText(Kind::accessibility), "COMPLETE IN SYSTEM SETTINGS");
    EXPECT_TRUE(standard.openSettings);
}

TEST(OnboardingActions, TheRelaunchStartsTheAppBundlesExecutableAndNothingWithoutABundle) {
    std::string root = (std::filesystem::temp_directory_path() / "tactory-relaunch-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so root holds the real directory name only from
    // here on, and the bundle path has to be built afterwards.
    ASSERT_TRUE(mkdtemp(root.data()));
    std::string bundle = root + "/Tactory.app";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.brenwick.tactory</string><key>CFBundleExecutable</key><string>tactory</string></dict></plist>\n";
    // A placeholder file is enough: the recorder stores the path and starts nothing.
    std::ofstream(bundle + "/Contents/MacOS/tactory") << "#!/bin/sh\n";
    struct Case {
        const char* name;
        std::string desktop;
        std::vector<std::string> relaunched;
    };
    const Case cases[] = {
        {"no bundle anywhere", R"({"apps": []})", {}},
        {"an installed bundle",
         R"({"apps": [], "installed": [{"path": ")" + bundle + R"(", "bundleIdentifier": "com.brenwick.tactory"}]})",
         {bundle + "/Contents/MacOS/tactory"}},
    };
    for (const Case& c : cases) {
        auto sim = makeSimPlatformFromText(c.desktop);
        // The lookup can also find a bundle really installed on the machine, which would break the
        // case that expects none. Just that case is skipped; the other names its bundle in the
        // simulated desktop.
        if (c.relaunched.empty() && PermissionSupport::currentAppBundleURL(sim->workspace())) {
            std::fprintf(stderr, "skipped \"%s\": this machine has a Tactory bundle installed\n", c.name);
            continue;
        }
        DesktopWithSteps desktop(*sim);
        // The recorder's relaunchApp() always returns true, so a false result here means that no
        // bundle was found and nothing was asked to start.
        bool started = OnboardingActions::forDesktop(desktop).relaunch();
        EXPECT_EQ(started, !c.relaunched.empty()) << c.name;
        EXPECT_EQ(desktop.requests.relaunched, c.relaunched) << c.name;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tactory
