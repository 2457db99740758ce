#include "PermissionOnboarding.h"

#include <gtest/gtest.h>

#include "SimPlatform.h"

namespace tactory {
namespace {

using namespace std::chrono_literals;
using Kind = SystemPermissionKind;
using State = PermissionCardState;

class RecordingView : public OnboardingWindowView {
public:
    void showCards(const OnboardingCards& value) override { cards.push_back(value); }
    void present() override { ++presented; }
    void close() override { ++closed; }
    std::vector<OnboardingCards> cards;
    int presented = 0;
    int closed = 0;
};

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
        actions.readDiagnostics = [this] { return diagnostics_; };
        actions.requestPermission = [this](Kind kind) { requested_.push_back(kind); };
        actions.openSettings = [this](Kind kind) { opened_.push_back(kind); };
        actions.relaunch = [this] {
            ++relaunches_;
            return relaunchWorks_;
        };
        onboarding_ = std::make_unique<PermissionOnboarding>(platform_->mainLoop(), platform_->clock(), view_, panel_,
                                                             actions, [this](OnboardingEnd end) { ends_.push_back(end); });
        onboarding_->start();
    }

    void advance(std::chrono::milliseconds time) { platform_->mainLoop().runFor(time); }
    const OnboardingCards& shown() const { return view_.cards.back(); }

    PermissionDiagnostics diagnostics_{false, true};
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
    EXPECT_EQ(requested_, std::vector<Kind>{Kind::accessibility});
    EXPECT_EQ(opened_, std::vector<Kind>{Kind::accessibility});
    EXPECT_EQ(panel_.currentPermission(), Kind::accessibility);
    EXPECT_EQ(shown().accessibility, State::guided);

    advance(1500ms);
    EXPECT_EQ(shown().accessibility, State::restart);
    // Restart without a new instance: nothing ends, the card keeps offering it.
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_EQ(relaunches_, 1);
    EXPECT_TRUE(ends_.empty());
    EXPECT_FALSE(panel_.currentPermission());
    relaunchWorks_ = true;
    onboarding_->allowPressed(Kind::accessibility, std::nullopt);
    EXPECT_EQ(ends_, std::vector<OnboardingEnd>{OnboardingEnd::relaunched});
    // Only Allow opens the settings; the restart did not.
    EXPECT_EQ(opened_.size(), 1u);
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
    EXPECT_EQ(view_.presented, 1);
    onboarding_->windowClosed();
    EXPECT_EQ(ends_, std::vector<OnboardingEnd>{OnboardingEnd::closed});
}

// A desktop with permission steps of its own: the sim desktop's services, and recorded steps.
class RecordingRequests final : public PermissionRequests {
public:
    void enableAppAccessibility() override { ++enabled; }
    bool relaunchThisProgram() override {
        ++relaunched;
        return true;
    }
    int enabled = 0;
    int relaunched = 0;
};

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

TEST(OnboardingActions, ADesktopsOwnStepsReplaceThePromptTheGuidanceAndTheRelaunch) {
    auto sim = makeSimPlatformFromText(R"({"apps": []})");
    DesktopWithSteps desktop(*sim);
    OnboardingActions own = OnboardingActions::forDesktop(desktop);
    own.requestPermission(Kind::screenRecording);
    EXPECT_EQ(desktop.requests.enabled, 0);
    own.requestPermission(Kind::accessibility);
    EXPECT_EQ(desktop.requests.enabled, 1);
    EXPECT_EQ(own.guidanceText(Kind::accessibility), "ACCESSIBILITY IS ON: RESTART YOUR APPS TO FINISH");
    EXPECT_EQ(own.guidanceText(Kind::screenRecording), "COMPLETE IN SYSTEM SETTINGS");
    EXPECT_TRUE(own.relaunch());
    EXPECT_EQ(desktop.requests.relaunched, 1);

    // A desktop without steps of its own keeps the standard ones.
    OnboardingActions standard = OnboardingActions::forDesktop(*sim);
    EXPECT_EQ(standard.guidanceText(Kind::accessibility), "COMPLETE IN SYSTEM SETTINGS");
}

}  // namespace
}  // namespace tactory
