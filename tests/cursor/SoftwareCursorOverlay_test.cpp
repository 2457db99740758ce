#include "SoftwareCursorOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SimOverlayWindows.h"
#include "SimPlatform.h"
#include "ComputerUseService.h"
#include "MCPServer.h"
#include "VisualCursorReset.h"

namespace tactory {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The tiny desktop: one 1440 × 900 display whose visible frame starts 25 points down, and the
// Notes window (number 11) at (100, 100, 400, 300). In the cursor's space (y upwards) the visible
// frame is (0, 0, 1440, 875) and the window's Save button, at (440, 365) on screen, is (440, 535).
constexpr Point saveButton{440, 535};
const CursorTargetWindow notesWindow{11, 0};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SoftwareCursorOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = makeSimPlatformFromText(readFile(std::string(TACTORY_TESTS_DIR) + "/desktops/tiny.json"));
        directory = std::filesystem::temp_directory_path() /
                    ("cursor-overlay-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        configuration.observationFile = (directory / "nested" / "cursor.json").string();
        overlay = std::make_unique<SoftwareCursorOverlay>(*platform);
    }
    void TearDown() override {
        overlay.reset();
        std::filesystem::remove_all(directory);
    }

    std::optional<json> observation() const {
        std::string text = readFile(*configuration.observationFile);
        if (text.empty()) return std::nullopt;
        return json::parse(text);
    }
    MainLoop& loop() { return platform->mainLoop(); }
    double seconds() { return std::chrono::duration<double>(platform->clock().now().time_since_epoch()).count(); }
    // Lets `duration` of virtual time pass in small slices, as a serving main loop would.
    void runFor(double duration, std::chrono::milliseconds slice = 4ms) {
        double end = seconds() + duration;
        while (seconds() < end) loop().runFor(slice);
    }
    // Reads the observation file every millisecond of virtual time (also between the frames of a
    // move, which serve the main loop), keeping each new snapshot.
    void recordObservations() {
        token = loop().schedule(1ms, [this] {
            if (auto snapshot = observation(); snapshot && (trace.empty() || trace.back() != *snapshot)) {
                trace.push_back(*snapshot);
            }
            recordObservations();
        });
    }
    sim::SimOverlayWindows::Overlay shown() { return *platform->simOverlays().overlay(*overlay->overlayWindow()); }

    std::unique_ptr<SimPlatform> platform;
    std::filesystem::path directory;
    SoftwareCursorOverlay::Configuration configuration;
    std::unique_ptr<SoftwareCursorOverlay> overlay;
    std::vector<json> trace;
    std::shared_ptr<void> token;
};

Point pointOf(const json& value) { return {value.at("x").get<double>(), value.at("y").get<double>()}; }
double distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST_F(SoftwareCursorOverlayTest, ClickTraceThroughTheObservationFile) {
    recordObservations();
    double start = seconds();
    overlay->moveCursor(saveButton, notesWindow, configuration);
    double moveEnd = seconds();
    overlay->pulse(saveButton, notesWindow, 1, false, configuration);
    double pulseEnd = seconds();
    runFor(31, 1ms);

    // The phases in order, each run of frames once.
    std::vector<std::string> phases;
    for (const auto& s : trace) {
        if (phases.empty() || phases.back() != s["phase"]) phases.push_back(s["phase"]);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"moving", "pulse", "idle", "hidden"}));

    std::vector<json> moving, pulsing, idle;
    for (const auto& s : trace) {
        if (s["phase"] == "moving") moving.push_back(s);
        if (s["phase"] == "pulse") pulsing.push_back(s);
        if (s["phase"] == "idle") idle.push_back(s);
    }
    // The move: from the panel's first place, along a curved path, for the spring's 1.43 s, at
    // 120 frames a second, to the button.
    ASSERT_FALSE(moving.empty());
    EXPECT_EQ(pointOf(moving.front()["tipPosition"]), SoftwareCursorOverlay::tipInPanel);
    // The tip's spring lags a little behind the path's end; the pulse closes the gap.
    EXPECT_LT(distanceBetween(pointOf(moving.back()["tipPosition"]), saveButton), 1);
    EXPECT_NEAR(moveEnd - start, 1.4292, 0.02);
    EXPECT_NEAR(static_cast<double>(moving.size()), 1.4292 * 120, 6);
    double farthest = 0;
    Point from = SoftwareCursorOverlay::tipInPanel;
    for (const auto& s : moving) {
        Point p = pointOf(s["tipPosition"]);
        // Distance from the straight line between start and end.
        double cross = (saveButton.x - from.x) * (p.y - from.y) - (saveButton.y - from.y) * (p.x - from.x);
        farthest = std::max(farthest, std::fabs(cross) / distanceBetween(from, saveButton));
        EXPECT_FALSE(s.contains("restingTipPosition"));
    }
    EXPECT_GT(farthest, 10) << overlay->lastPathIdentifier();

    // The pulse: 0.16 s at the button, which is now the resting tip.
    ASSERT_FALSE(pulsing.empty());
    EXPECT_NEAR(pulseEnd - moveEnd, 0.16, 0.02);
    EXPECT_LT(distanceBetween(pointOf(pulsing.back()["tipPosition"]), saveButton), 0.01);
    for (const auto& s : pulsing) {
        EXPECT_LT(distanceBetween(pointOf(s["tipPosition"]), saveButton), 1);
        EXPECT_EQ(pointOf(s["restingTipPosition"]), saveButton);
    }

    // Idle: 60 frames a second for 30 s, wobbling a little about the tip.
    EXPECT_NEAR(static_cast<double>(idle.size()), 30 * 60, 40);
    double most = 0;
    for (const auto& s : idle) {
        most = std::max(most, std::fabs(s["rotation"].get<double>()));
        EXPECT_LT(distanceBetween(pointOf(s["tipPosition"]), saveButton), 0.01);
    }
    EXPECT_GT(most, 0.05);
    EXPECT_LT(most, 0.1);

    // Hidden 30 s after the pulse, after a 0.12 s fade, without tip or resting tip.
    const json& last = trace.back();
    EXPECT_EQ(last["phase"], "hidden");
    EXPECT_FALSE(last.contains("tipPosition"));
    EXPECT_FALSE(last.contains("restingTipPosition"));
    EXPECT_NEAR(last["timestamp"].get<double>() - pulseEnd, 30.12, 0.03);
    EXPECT_FALSE(shown().visible);
    EXPECT_EQ(shown().opacity, 1);
    int fadeSteps = 0;
    for (const auto& change : platform->simOverlays().changes()) {
        if (change.what == "opacity" && change.time > pulseEnd + 29.9) ++fadeSteps;
    }
    EXPECT_GE(fadeSteps, 6);  // at 60 frames a second over 0.12 s, and the reset to 1
}

TEST_F(SoftwareCursorOverlayTest, OrderedJustAboveTheTargetWindow) {
    overlay->moveCursor(saveButton, notesWindow, configuration);
    EXPECT_TRUE(shown().visible);
    EXPECT_EQ(shown().above, 11u);
    EXPECT_EQ(overlay->activeTargetWindow(), notesWindow);
    // The panel's top-left corner on screen: the tip less (60.35, 55.7) in top-left points.
    Point tip = *overlay->displayedTipPosition();
    EXPECT_NEAR(shown().origin.x, tip.x - 60.35, 1e-9);
    EXPECT_NEAR(shown().origin.y, (900 - tip.y) - 55.7, 1e-9);
    EXPECT_EQ(shown().size, (Size{126, 126}));

    // A window that is gone: the overlay goes in front of everything instead.
    overlay->moveCursor({700, 300}, CursorTargetWindow{999, 0}, configuration);
    EXPECT_EQ(shown().above, std::nullopt);
    EXPECT_EQ(overlay->activeTargetWindow(), std::nullopt);
}

// The path is chosen by how many of its points lie on the target window as seen from just below
// the overlay, which sits right above that window: a window in front of both (a palette over the
// lower part of Notes) covers the window for the user but does not change the path.
TEST(SoftwareCursorPath, HitsCountOnlyWindowsBelowTheOverlay) {
    struct Case {
        const char* name;
        const char* cover;  // a second app's window, or none
        const char* path;
    } cases[] = {
        {"nothing over the window", nullptr, "brake-secondary"},
        {"a palette in front of the window over the target", R"("layer": 3, "frame": [100, 300, 450, 100])",
         "brake-secondary"},
        {"a window behind it", R"("layer": -1, "frame": [100, 300, 450, 100])", "brake-secondary"},
    };
    for (const auto& c : cases) {
        json desktop = json::parse(readFile(std::string(TACTORY_TESTS_DIR) + "/desktops/tiny.json"));
        if (c.cover) {
            json window = json::parse(std::string("{") + R"("number": 31, "title": "Palette", )" + c.cover + "}");
            desktop["apps"].push_back({{"pid", 303}, {"name", "Palette"}, {"windows", {window}}});
        }
        auto platform = makeSimPlatformFromText(desktop.dump());
        SoftwareCursorOverlay overlay(*platform);
        // (340, 350) on screen, inside Notes and, with the palette, under it.
        overlay.moveCursor({340, 550}, notesWindow, {true, std::nullopt});
        EXPECT_EQ(overlay.lastPathIdentifier(), c.path) << c.name;
    }
}

TEST_F(SoftwareCursorOverlayTest, TipsAreClampedSoTheWholePanelStaysOnTheScreen) {
    struct Case {
        Point target, expected;
    } cases[] = {
        {{1440, 875}, {1440 - 65.65, 875 - 55.7}},
        {{-50, -50}, {60.35, 70.3}},
        {{700, 5000}, {700, 875 - 55.7}},
        {{NAN, 300}, {60.35, 300}},
    };
    for (const auto& c : cases) {
        overlay->moveCursor(c.target, std::nullopt, configuration);
        overlay->settle(c.target, std::nullopt, configuration);
        ASSERT_TRUE(overlay->restingTipPosition());
        EXPECT_NEAR(overlay->restingTipPosition()->x, c.expected.x, 1e-6) << c.target.x << "," << c.target.y;
        EXPECT_NEAR(overlay->restingTipPosition()->y, c.expected.y, 1e-6) << c.target.x << "," << c.target.y;
    }
}

TEST_F(SoftwareCursorOverlayTest, ShortMovesDoNotAnimate) {
    overlay->moveCursor(saveButton, notesWindow, configuration);
    double before = seconds();
    overlay->moveCursor({saveButton.x + 1.5, saveButton.y}, notesWindow, configuration);
    EXPECT_LT(seconds() - before, 0.001);
    overlay->moveCursor({saveButton.x + 40, saveButton.y}, notesWindow, configuration);
    EXPECT_GT(seconds() - before, 1);
}

TEST_F(SoftwareCursorOverlayTest, TurnEndedResetWhileMovingHidesAtOnce) {
    double start = seconds();
    auto resetToken = loop().schedule(500ms, [this] { overlay->reset(); });
    overlay->moveCursor(saveButton, notesWindow, configuration);
    EXPECT_NEAR(seconds() - start, 0.5, 0.02);  // the move ends with the reset
    EXPECT_EQ(overlay->phase(), "hidden");
    EXPECT_EQ(overlay->displayedTipPosition(), std::nullopt);
    EXPECT_FALSE(shown().visible);
    auto snapshot = observation();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["phase"], "hidden");
    EXPECT_FALSE(snapshot->contains("tipPosition"));

    // The click that moved it goes on: its pulse shows the cursor at the target.
    overlay->pulse(saveButton, notesWindow, 1, false, configuration);
    EXPECT_TRUE(shown().visible);
    EXPECT_EQ(overlay->phase(), "idle");
    EXPECT_LT(distanceBetween(*overlay->displayedTipPosition(), saveButton), 1);
    overlay->reset();

    // The next move starts again from the panel's first place.
    overlay->moveCursor(saveButton, notesWindow, configuration);
    EXPECT_TRUE(shown().visible);
    EXPECT_LT(distanceBetween(*overlay->displayedTipPosition(), saveButton), 1);
}

TEST_F(SoftwareCursorOverlayTest, FadeThatEndsAfterANewMoveLeavesTheMoveAlone) {
    configuration.observationFile.reset();
    overlay->moveCursor(saveButton, notesWindow, configuration);
    overlay->settle(saveButton, notesWindow, configuration);
    runFor(30.05);  // the fade of the hide has begun
    EXPECT_LT(shown().opacity, 1);
    overlay->moveCursor({900, 300}, std::nullopt, configuration);  // outlives the fade's end
    runFor(0.5);
    EXPECT_TRUE(shown().visible);
    EXPECT_EQ(shown().opacity, 1);
    EXPECT_EQ(overlay->phase(), "moving");
    EXPECT_LT(distanceBetween(*overlay->displayedTipPosition(), {900, 300}), 1);  // the move's frames went on
}

TEST_F(SoftwareCursorOverlayTest, PulsePeaksByButton) {
    overlay->moveCursor(saveButton, notesWindow, configuration);
    for (auto [right, peak] : {std::pair{false, 1.0}, std::pair{true, 0.82}}) {
        double most = 0;
        std::function<void()> sample = [&] {
            most = std::max(most, overlay->clickProgress());
            token = loop().schedule(1ms, sample);
        };
        token = loop().schedule(1ms, sample);
        double start = seconds();
        overlay->pulse(saveButton, notesWindow, 2, right, configuration);
        token.reset();
        EXPECT_NEAR(most, peak, 0.01) << right;
        EXPECT_NEAR(seconds() - start, 2 * 0.16 + 0.05, 0.03);  // two clicks and the pause between them
        EXPECT_EQ(overlay->clickProgress(), 0);
    }
}

TEST_F(SoftwareCursorOverlayTest, WithoutCompositingTheShapedPanelHasNoFogAndNoFade) {
    platform->simOverlays().setSupportsTranslucency(false);
    configuration.observationFile.reset();
    overlay->moveCursor(saveButton, notesWindow, configuration);
    overlay->settle(saveButton, notesWindow, configuration);
    ARGBImage image = *shown().image;
    EXPECT_EQ(image.pixels[static_cast<size_t>(63 * 126 + 38)] >> 24, 0u);  // no fog beside the pointer
    double settled = seconds();
    runFor(31);
    double hiddenAt = -1;
    for (const auto& change : platform->simOverlays().changes()) {
        if (change.what == "hide") hiddenAt = change.time;
        if (change.what == "opacity") {
            EXPECT_TRUE(change.time < settled || change.time >= hiddenAt);
        }
    }
    EXPECT_NEAR(hiddenAt - settled, 30, 0.02);
}

TEST_F(SoftwareCursorOverlayTest, SwitchedOffOrWithoutScreensNothingIsShown) {
    SoftwareCursorOverlay::Configuration off{false, configuration.observationFile};
    overlay->moveCursor(saveButton, notesWindow, off);
    overlay->settle(saveButton, notesWindow, off);
    overlay->pulse(saveButton, notesWindow, 1, false, off);
    EXPECT_EQ(overlay->overlayWindow(), std::nullopt);
    EXPECT_TRUE(platform->simOverlays().changes().empty());
    EXPECT_FALSE(std::filesystem::exists(*configuration.observationFile));

    auto noScreens = makeSimPlatformFromText(R"({"displays": [], "apps": []})");
    SoftwareCursorOverlay headless(*noScreens);
    headless.moveCursor(saveButton, notesWindow, configuration);
    EXPECT_EQ(headless.overlayWindow(), std::nullopt);
}

// The process's cursor keeps writing the observation file of the request that showed it, after
// that request has ended.
TEST(VisualCursorHooks, IdleFramesKeepTheConfigurationOfTheirRequest) {
    auto owned = makeSimPlatformFromText(
        readFile(std::string(TACTORY_TESTS_DIR) + "/desktops/tiny.json"));
    SimPlatform* platform = owned.get();
    std::string path = (std::filesystem::temp_directory_path() / ("cursor-hooks-" + std::to_string(::getpid()) + ".json")).string();
    VisualCursorTarget target{saveButton, notesWindow};
    {
        const VisualCursorSettings request{true, path};
        moveTactoryVisualCursor(*platform, target, request);
        pulseTactoryVisualCursor(*platform, target, 1, false, request);
    }

    auto read = [&] { return json::parse(readFile(path)); };
    double before = read()["timestamp"];
    for (int i = 0; i < 500; ++i) platform->mainLoop().runFor(1ms);
    json later = read();
    EXPECT_EQ(later["phase"], "idle");
    EXPECT_GT(later["timestamp"].get<double>(), before + 0.4);

    // Another request's turn ends: both files say hidden.
    std::string other = path + ".other";
    resetTactoryVisualCursor(*platform, {true, other});
    EXPECT_EQ(read()["phase"], "hidden");
    EXPECT_EQ(json::parse(readFile(other))["phase"], "hidden");
    std::filesystem::remove(other);
    std::filesystem::remove(path);
    discardSharedSoftwareCursorOverlay();
}

// A turn that ends before the cursor was ever shown has nothing to hide, yet the observation file
// says the cursor is hidden: through the turn-ended hook, the MCP server's notification, and an
// overlay that exists but has not been shown.
TEST(VisualCursorHooks, ATurnEndedBeforeAnythingWasShownWritesTheHiddenState) {
    discardSharedSoftwareCursorOverlay();
    auto platform = makeSimPlatformFromText(readFile(std::string(TACTORY_TESTS_DIR) + "/desktops/tiny.json"));
    std::string path = (std::filesystem::temp_directory_path() / ("cursor-turn-" + std::to_string(::getpid()) + ".json")).string();
    const VisualCursorSettings settings{true, path};
    struct Case {
        const char* route;
        std::function<void()> endTurn;
    } cases[] = {
        {"the turn-ended hook", [&] { resetTactoryVisualCursor(*platform, settings); }},
        {"the MCP notification",
         [&] {
             TactorySettings session;
             session.visualCursor = settings;
             ComputerUseService service(*platform, session);
             StdioMCPServer server(service);
             EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","method":"notifications/turn-ended"})"), std::nullopt);
         }},
        {"an overlay not shown yet", [&] { SoftwareCursorOverlay(*platform).reset(settings); }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        c.endTurn();
        std::string text = readFile(path);
        ASSERT_FALSE(text.empty()) << c.route;
        json written = json::parse(text);
        EXPECT_EQ(written["phase"], "hidden") << c.route;
        EXPECT_FALSE(written.contains("tipPosition") || written.contains("restingTipPosition")) << c.route;
        EXPECT_TRUE(written["timestamp"].is_number()) << c.route;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(readFile(path), "");
}

}  // namespace
}  // namespace tactory
