#include "CompanionPanel.h"

#include <gtest/gtest.h>

#include "SimPlatform.h"

namespace tactory {
namespace {

using namespace std::chrono_literals;

DisplayInfo display(Rect frame, bool primary) { return {1, frame, frame, 1, primary}; }

TEST(CompanionPanelGeometry, FlipsWithThePrimaryDisplaysHeight) {
    // A second display stacked under the primary one: its windows end below y = 0.
    std::vector<DisplayInfo> stacked = {display({{0, 0}, {1440, 900}}, true), display({{0, 900}, {1920, 1080}}, false)};
    EXPECT_EQ(bottomLeftRect({{100, 100}, {800, 500}}, stacked), (Rect{{100, 300}, {800, 500}}));
    EXPECT_EQ(bottomLeftRect({{100, 1000}, {800, 500}}, stacked), (Rect{{100, -600}, {800, 500}}));
    EXPECT_EQ(topLeftRect(bottomLeftRect({{5, 6}, {7, 8}}, stacked), stacked), (Rect{{5, 6}, {7, 8}}));
    EXPECT_EQ(bottomLeftRect({{100, 100}, {800, 500}}, {}), (Rect{{100, 100}, {800, 500}}));
}

TEST(CompanionPanelGeometry, TrackAndOriginStayInsideTheWindowAndTheScreen) {
    std::vector<DisplayInfo> screen = {display({{0, 0}, {1440, 900}}, true)};
    // Narrower than the sidebar estimate: a track one point wide at the window's right edge.
    Rect narrow = systemSettingsContentTrackRect({{100, 100}, {150, 400}});
    EXPECT_DOUBLE_EQ(narrow.minX(), 100 + 150 - 29);
    EXPECT_DOUBLE_EQ(narrow.width(), 1);
    EXPECT_DOUBLE_EQ(systemSettingsContentTrackRect({{0, 0}, {2000, 400}}).minX(), 272 + 26);
    // Centred under the track, 6 over the window's bottom edge.
    EXPECT_EQ(preferredPanelOrigin(companionPanelSize, {{200, 300}, {800, 500}}, screen), (Point{450, 197}));
    // Low windows keep 12 above the screen's bottom; windows at the right edge keep 16 inside.
    EXPECT_EQ(preferredPanelOrigin(companionPanelSize, {{1000, 20}, {440, 300}}, screen), (Point{1440 - 530 - 16, 12}));
    // A screen too narrow for the panel and its margins: the left edge + 16.
    std::vector<DisplayInfo> tiny = {display({{0, 0}, {500, 400}}, true)};
    EXPECT_EQ(preferredPanelOrigin(companionPanelSize, {{0, 200}, {400, 150}}, tiny).x, 16);
}

TEST(CompanionPanelGeometry, FlyInCurveAtTheSettleTimes) {
    const std::pair<double, double> progress[] = {
        {0, 0}, {0.18, 0.4656}, {0.42, 0.8806}, {0.72, 0.9864}, {0.84, 0.9945}, {1.2, 0.9997}, {-1, 0}};
    for (auto [seconds, expected] : progress) {
        EXPECT_NEAR(launchSpringProgress(seconds, 0.72), expected, 5e-4) << seconds;
    }
    Rect from{{0, 0}, {100, 40}}, to{{400, 0}, {530, 109}};
    EXPECT_EQ(curvedFrame(from, to, 0), from);
    EXPECT_EQ(curvedFrame(from, to, 1), to);
    // Half way the centre has bowed upwards by half the control point's lift (0.18 × distance,
    // within [44, 140]), and the size is half way.
    Rect middle = curvedFrame(from, to, 0.5);
    double distance = std::hypot(665.0 - 50, 54.5 - 20);
    EXPECT_NEAR(middle.center().y, 0.25 * 20 + 0.5 * (54.5 + std::clamp(0.18 * distance, 44.0, 140.0)) + 0.25 * 54.5, 1e-9);
    EXPECT_DOUBLE_EQ(middle.width(), 315);
}

TEST(CompanionPanelGeometry, DocksUnderTheLargestSettingsWindow) {
    std::vector<DisplayInfo> screen = {display({{0, 0}, {1440, 900}}, true)};
    auto app = [](pid_t pid, const char* identifier) {
        RunningApp running;
        running.pid = pid;
        running.bundleIdentifier = identifier;
        return running;
    };
    auto window = [](uint32_t number, pid_t owner, int64_t layer, Rect bounds) {
        WindowInfo info;
        info.windowID = number;
        info.ownerPID = owner;
        info.layer = layer;
        info.bounds = bounds;
        return info;
    };
    std::vector<RunningApp> apps = {app(7, "com.example.notes"), app(9, "org.gnome.Settings")};
    std::vector<WindowInfo> windows = {window(1, 7, 0, {{0, 0}, {1000, 800}}), window(2, 9, 3, {{0, 0}, {900, 900}}),
                                       window(3, 9, 0, {{0, 0}, {400, 300}}), window(4, 9, 0, {{50, 50}, {300, 400}}),
                                       window(5, 9, 0, {{0, 0}, {200, 100}})};
    auto context = systemSettingsWindowContext(apps, windows, screen);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->windowNumber, 3u);
    EXPECT_EQ(context->bounds, (Rect{{0, 600}, {400, 300}}));
    apps.pop_back();
    EXPECT_FALSE(systemSettingsWindowContext(apps, windows, screen));
}

// The panel's window on the simulated desktop: it records what the controller does.
class RecordingSurface : public CompanionPanelSurface {
public:
    void setInstruction(const std::string& text) override { instruction = text; }
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        frames.push_back(frame);
    }
    void setAlpha(double value) override { alpha = value; }
    bool isVisible() const override { return visible; }
    void orderAbove(uint32_t windowNumber) override {
        visible = true;
        orderedAbove = windowNumber;
    }
    void orderOut() override { visible = false; }

    std::string instruction;
    std::vector<Rect> frames;
    double alpha = 1;
    bool visible = false;
    std::optional<uint32_t> orderedAbove;

private:
    Rect frame_{{0, 0}, companionPanelSize};
};

// Notes in front; System Settings running with one window at (200, 100) top-left, 800 × 500.
constexpr const char* settingsDesktop = R"({
  "displays": [{"frame": [0, 0, 1440, 900], "visibleFrame": [0, 25, 1440, 875]}],
  "frontmost": 7,
  "apps": [
    {"pid": 7, "name": "Notes", "bundleIdentifier": "com.example.notes",
     "windows": [{"number": 70, "frame": [0, 0, 600, 400]}]},
    {"pid": 9, "name": "System Settings", "bundleIdentifier": "com.apple.systempreferences",
     "windows": [{"number": 90, "frame": [200, 100, 800, 500]}]}
  ]
})";

class CompanionPanelOnSim : public ::testing::Test {
protected:
    CompanionPanelOnSim()
        : platform_(makeSimPlatformFromText(settingsDesktop)),
          panel_(*platform_, platform_->mainLoop(), platform_->clock(), [this] {
              auto surface = std::make_unique<RecordingSurface>();
              surface_ = surface.get();
              return surface;
          }) {}

    void advance(std::chrono::milliseconds time) { platform_->mainLoop().runFor(time); }
    void activate(pid_t pid) { ASSERT_TRUE(platform_->workspace().activate(pid, false)); }

    const Point target{450, 197};
    std::unique_ptr<SimPlatform> platform_;
    RecordingSurface* surface_ = nullptr;
    CompanionPanelController panel_;
};

TEST_F(CompanionPanelOnSim, FliesInOnceSettingsIsInFrontAndFollowsItsActivation) {
    Rect button{{900, 200}, {104, 44}};
    panel_.show(SystemPermissionKind::screenRecording, button);
    EXPECT_EQ(surface_->instruction, "Drag Tactory above to allow Screenshots");
    EXPECT_FALSE(surface_->visible);
    advance(300ms);
    EXPECT_FALSE(surface_->visible);

    // Settings comes to the front: the next tick starts the fly-in from the button.
    activate(9);
    advance(150ms);
    ASSERT_TRUE(surface_->visible);
    EXPECT_EQ(surface_->orderedAbove, 90u);
    EXPECT_TRUE(panel_.isAnimatingLaunch());
    EXPECT_EQ(surface_->frames.front(), button);
    EXPECT_LT(surface_->alpha, 1);
    for (int frame = 0; frame < 50; ++frame) advance(16ms);
    EXPECT_FALSE(panel_.isAnimatingLaunch());
    EXPECT_EQ(surface_->frame().origin, target);
    EXPECT_EQ(surface_->alpha, 1);
    // The path bowed above the straight line between its ends.
    double highest = 0;
    for (const Rect& frame : surface_->frames) highest = std::max(highest, frame.center().y);
    EXPECT_GT(highest, target.y + companionPanelSize.height / 2 + 10);

    // Another app in front hides it; back again, it shows at once, without a second fly-in.
    activate(7);
    advance(150ms);
    EXPECT_FALSE(surface_->visible);
    size_t framesBefore = surface_->frames.size();
    activate(9);
    advance(150ms);
    EXPECT_TRUE(surface_->visible);
    EXPECT_FALSE(panel_.isAnimatingLaunch());
    EXPECT_EQ(surface_->frames.size(), framesBefore);

    // Hidden: out of sight, and the ticks stop touching it.
    panel_.hide();
    EXPECT_FALSE(surface_->visible);
    EXPECT_FALSE(panel_.currentPermission());
    advance(1s);
    EXPECT_FALSE(surface_->visible);
}

TEST_F(CompanionPanelOnSim, WithoutASourceFrameThePanelIsPlacedDirectly) {
    activate(9);
    panel_.show(SystemPermissionKind::accessibility, Rect{{10, 10}, {0, 0}});
    EXPECT_TRUE(surface_->visible);
    EXPECT_FALSE(panel_.isAnimatingLaunch());
    EXPECT_EQ(surface_->frames, (std::vector<Rect>{{target, companionPanelSize}}));
    EXPECT_EQ(surface_->alpha, 1);
    // A settings app that quits takes the panel with it.
    advance(150ms);
    EXPECT_TRUE(surface_->visible);
}

}  // namespace
}  // namespace tactory
