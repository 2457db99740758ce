#include "ComputerUseService.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ComputerUseError.h"
#include "ComputerUseToolDispatcher.h"
#include "AppDesktopParts.h"
#include "InputFallbackDiagnostics.h"
#include "PNGEncoding.h"
#include "SnapshotCoordinates.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::DesktopParts;
using testing::ScopedPartsDesktop;
using testing::runningApp;

// Sets all four channels of each pixel to 255. The size_t cast makes the multiplication run in
// size_t instead of int, and the dereference requires that encoding succeeded.
std::vector<uint8_t> pngOfSize(int width, int height) {
    RGBAImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255)};
    return *encodedPNG(image);
}

// Records every build and answers with a small snapshot of the resolved app.
struct RecordingBuilder {
    struct Build {
        std::string appName;
        std::optional<int64_t> textLimit;
        AccessibilityTreeLimits treeLimits;
        SnapshotRecoveryPolicy policy;
        SnapshotPicture picture;
    };
    // Grows for the whole test, since install() replaces the service but not the builder. A size
    // of 1 after two lookups therefore means the second one reused a snapshot.
    std::vector<Build> builds;
    bool fail = false;
    bool withScreenshot = true;

    SnapshotBuildFunction function() {
        return [this](const RunningAppDescriptor& app, const SnapshotRequest& request) {
            builds.push_back({app.name, request.textLimit.maxCount(), request.treeLimits, request.recovery, request.picture});
            if (fail) throw ComputerUseError::stateUnavailable("Apple event error -10005: cgWindowNotFound");
            AppSnapshot snapshot;
            snapshot.app = app;
            snapshot.windowTitle = "Start Page";
            snapshot.windowBounds = Rect{{100, 50}, {400, 300}};
            if (withScreenshot) snapshot.screenshotPNGData = pngOfSize(800, 600);
            snapshot.treeLines = {"0 standard window Start Page, Secondary Actions: Raise"};
            auto record = std::make_shared<ElementRecord>();
            record->index = 7;
            snapshot.elements[7] = record;
            return snapshot;
        };
    }
};

// The leading `::` is needed: inside this namespace plain `testing` finds tactory::testing, which
// holds the desktop helpers, and not GoogleTest's namespace.
class ComputerUseServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        parts.running = {runningApp(31, "Safari", "com.apple.Safari"), runningApp(32, "Notes", "sample.notes")};
        install();
    }
    // A new desktop from `parts`, and a new service over it.
    void install() {
        // The service is dropped before its desktop is replaced, because it was made from the old
        // desktop's platform().
        service.reset();
        desktop = std::make_unique<ScopedPartsDesktop>(parts);
        service.emplace(desktop->platform(), builder.function());
    }
    // Members are destroyed in reverse order, so the service goes first, then the builder its
    // function points to, then the desktop. Keep `service` last.
    DesktopParts parts;
    std::unique_ptr<ScopedPartsDesktop> desktop;
    RecordingBuilder builder;
    std::optional<ComputerUseService> service;
};

TEST_F(ComputerUseServiceTest, AppStateIsStoredUnderArgumentNameAndIdentifier) {
    auto result = service->getAppState({"SAFARI", SnapshotTextLimit::count(40), AccessibilityTreeLimits{10, 3}});
    ASSERT_EQ(builder.builds.size(), 1u);
    EXPECT_EQ(builder.builds[0].textLimit, 40);
    EXPECT_EQ(builder.builds[0].treeLimits, (AccessibilityTreeLimits{10, 3}));
    auto stored = service->storedSnapshot("safari");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(service->storedSnapshot("com.apple.safari"), stored);
    // An action naming the app by its identifier in any case finds it without a new snapshot.
    EXPECT_EQ(service->currentSnapshot("COM.Apple.SAFARI"), stored);
    EXPECT_EQ(builder.builds.size(), 1u);
    EXPECT_EQ(service->lookupElement(*stored, "+7")->index, 7);
}

// The recovery that activates an app's window takes the focus from the user: it runs only under
// the switch that allows the paths changing the frontmost app, whatever the caller asked for.
TEST_F(ComputerUseServiceTest, WindowRecoveryRunsOnlyUnderTheGlobalSwitch) {
    struct Case {
        const char* name;
        TactoryConfiguration::Values values;
        SnapshotRecoveryPolicy asked;
        SnapshotRecoveryPolicy expected;
    } cases[] = {
        {"default configuration", {}, SnapshotRecoveryPolicy::allowWindowRecovery, SnapshotRecoveryPolicy::skipWindowRecovery},
        {"switch off", {{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "no"}}, SnapshotRecoveryPolicy::allowWindowRecovery,
         SnapshotRecoveryPolicy::skipWindowRecovery},
        {"switch on", {{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", " Yes "}}, SnapshotRecoveryPolicy::allowWindowRecovery,
         SnapshotRecoveryPolicy::allowWindowRecovery},
        {"switch on, recovery not asked for", {{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "1"}},
         SnapshotRecoveryPolicy::skipWindowRecovery, SnapshotRecoveryPolicy::skipWindowRecovery},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        builder.builds.clear();
        service->setSettings(TactorySettings(TactoryConfiguration(c.values)));
        SnapshotRequest request;
        request.recovery = c.asked;
        service->refreshSnapshot("Notes", request);
        ASSERT_EQ(builder.builds.size(), 1u);
        EXPECT_EQ(builder.builds[0].policy, c.expected);
    }
}

// Snapshot keys fold case as app matching does: an accented name in another case finds the stored
// snapshot.
TEST_F(ComputerUseServiceTest, SnapshotsAreFoundUnderTheFullUnicodeCaseFold) {
    parts.running = {runningApp(33, "\u00C9diteur", "sample.editeur")};
    install();
    auto stored = service->refreshSnapshot("\u00C9DITEUR", {});
    EXPECT_EQ(service->currentSnapshot("\u00E9diteur"), stored);
    EXPECT_EQ(builder.builds.size(), 1u);
    EXPECT_EQ(ComputerUseService::snapshotKey("Stra\u00DFe"), ComputerUseService::snapshotKey("STRASSE"));
}

TEST_F(ComputerUseServiceTest, AnUnseenAppIsCapturedWithTheDefaultLimitsFirst) {
    auto snapshot = service->currentSnapshot(" Notes ");
    ASSERT_EQ(builder.builds.size(), 1u);
    EXPECT_EQ(builder.builds[0].appName, "Notes");
    EXPECT_EQ(builder.builds[0].textLimit, 500);
    EXPECT_EQ(builder.builds[0].treeLimits, (AccessibilityTreeLimits{1200, 64}));
    // The default settings hold back the recovery that would activate the app's window.
    EXPECT_EQ(builder.builds[0].policy, SnapshotRecoveryPolicy::skipWindowRecovery);
    EXPECT_EQ(builder.builds[0].picture, SnapshotPicture::screenshot);
    EXPECT_EQ(service->storedSnapshot(" notes "), snapshot);
    EXPECT_EQ(service->storedSnapshot("sample.notes"), snapshot);
}

TEST_F(ComputerUseServiceTest, ResultHoldsTheTextThenTheScreenshotWhenThereIsOne) {
    for (bool withScreenshot : {true, false}) {
        builder.withScreenshot = withScreenshot;
        auto result = service->getAppState({"Notes", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        ASSERT_EQ(result.content.size(), withScreenshot ? 2u : 1u);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.content[0].dictionary["type"], "text");
        EXPECT_EQ(result.content[0].dictionary["text"], service->storedSnapshot("notes")->renderedText());
        if (withScreenshot) {
            EXPECT_EQ(result.content[1].dictionary["type"], "image");
            EXPECT_EQ(result.content[1].dictionary["mimeType"], "image/png");
            auto png = pngOfSize(800, 600);
            EXPECT_EQ(result.content[1].dictionary["data"], base64Encoded(png.data(), png.size()));
        }
    }
}

TEST(ComputerUseServiceText, TheStateTextAloneIsGetAppStatesTextWithoutCapturingTheWindow) {
    testing::ScopedSimDesktop desktop(testing::oneWindowDesktop(R"({"role": "AXButton", "title": "OK"})"));
    ComputerUseService service(desktop.platform());
    auto full = service.getAppState({"App", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    ASSERT_EQ(full.content.size(), 2u);
    ASSERT_TRUE(service.storedSnapshot("app")->screenshotPNGData);

    std::string text = service.getAppStateText({"App", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    EXPECT_EQ(text, full.primaryText());
    EXPECT_FALSE(service.storedSnapshot("app")->screenshotPNGData);
    // The next full state has its picture again.
    EXPECT_EQ(service.getAppState({"App", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()}).content.size(), 2u);
}

TEST_F(ComputerUseServiceTest, FailedStateLeavesStoredSnapshotsAsTheyWere) {
    service->getAppState({"Safari", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    auto before = service->storedSnapshot("safari");
    builder.fail = true;
    EXPECT_THROW(service->getAppState({"Safari", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()}),
                 ComputerUseError);
    EXPECT_EQ(service->storedSnapshot("safari"), before);
    try {
        service->getAppState({"com.1password.1password", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        ADD_FAILURE() << "blocked app captured";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.kind(), ComputerUseError::Kind::permissionDenied);
    }
    EXPECT_EQ(service->storedSnapshot("com.1password.1password"), nullptr);
}

TEST_F(ComputerUseServiceTest, ToolsReachTheServiceThroughTheDispatcher) {
    parts.frontmost = 31;
    install();
    // Created after install(), which destroys the service that existed before it.
    ComputerUseToolDispatcher dispatcher(*service);
    auto apps = dispatcher.callTool("list_apps", nlohmann::json::object());
    EXPECT_EQ(apps.primaryText(), "Safari \u2014 com.apple.Safari [frontmost, running]\n"
                                  "Notes \u2014 sample.notes [running]");
    auto state = dispatcher.callTool("get_app_state", {{"app", "Notes"}, {"text_limit", 12}, {"max_tree_depth", 5}});
    EXPECT_EQ(state.content.size(), 2u);
    // One build in total: listing the apps captured nothing.
    ASSERT_EQ(builder.builds.size(), 1u);
    EXPECT_EQ(builder.builds[0].textLimit, 12);
    // Only the depth was given, so 5 takes the place of the default 64 while the other limit keeps
    // its default of 1200.
    EXPECT_EQ(builder.builds[0].treeLimits, (AccessibilityTreeLimits{1200, 5}));
    // callToolAsResult hands the failure back as a result with isError set, so it can be checked
    // without a catch.
    auto missing = dispatcher.callToolAsResult("get_app_state", {{"app", "Nowhere"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.primaryText(), "appNotFound(\"Nowhere\")");
}

TEST_F(ComputerUseServiceTest, AnEmptyCatalogueIsOneEmptyTextItem) {
    parts.running.clear();
    install();
    // With no apps the result still has one item, so a reader of the first item needs no special
    // case.
    auto result = service->listApps();
    ASSERT_EQ(result.content.size(), 1u);
    EXPECT_EQ(result.content[0].dictionary["text"], "");
}

TEST(ComputerUseServiceElements, IndexesParseAsSignedDecimalIntegersOnly) {
    AppSnapshot snapshot;
    // Zero and a negative index are stored as well, so the cases below can tell a parsed value
    // from a rejected one.
    for (int64_t index : {0, 7, -3}) {
        auto record = std::make_shared<ElementRecord>();
        record->index = index;
        snapshot.elements[index] = record;
    }
    struct Case {
        const char* index;
        std::optional<int64_t> found;
    };
    // A refusal has two causes here: text that is no plain signed integer, such as "7 " or "0x7",
    // and a number with no element, such as "8". The twenty-digit case does not fit in 64 bits and
    // must be refused, not wrapped or clamped.
    const Case cases[] = {{"7", 7},       {"+7", 7},    {"007", 7},      {"-3", -3},
                          {"0", 0},       {"7 ", {}},   {" 7", {}},      {"", {}},
                          {"+", {}},      {"+-3", {}},  {"0x7", {}},     {"7.0", {}},
                          {"8", {}},      {"99999999999999999999", {}},  {"\xEF\xBC\x97", {}}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.index);
        // Tests whether a value is present, not whether it is nonzero, so the case for index 0
        // takes this branch.
        if (testCase.found) {
            EXPECT_EQ(ComputerUseService::lookupElement(snapshot, testCase.index)->index, *testCase.found);
            continue;
        }
        try {
            ComputerUseService::lookupElement(snapshot, testCase.index);
            ADD_FAILURE() << "found";
        } catch (const ComputerUseError& error) {
            EXPECT_EQ(error.kind(), ComputerUseError::Kind::invalidArguments);
            // The message quotes the argument unchanged, spaces included: "7 " gives unknown
            // element_index '7 '.
            EXPECT_EQ(error.payload(), std::string("unknown element_index '") + testCase.index + "'");
        }
    }
}

TEST(SnapshotCoordinates, PixelsBecomeWindowPointsByTheScreenshotRatio) {
    AppSnapshot snapshot;
    snapshot.app.name = "Notes";
    // With neither a picture nor bounds there is no ratio, so the point comes back as it was. The
    // same holds with only a picture, and with a window of zero height.
    EXPECT_EQ(screenshotPixelToWindowPointInSnapshot(snapshot, {30, 40}), (Point{30, 40}));
    snapshot.screenshotPNGData = pngOfSize(800, 600);
    EXPECT_EQ(screenshotPixelToWindowPointInSnapshot(snapshot, {30, 40}), (Point{30, 40}));
    snapshot.windowBounds = Rect{{100, 50}, {400, 0}};
    EXPECT_EQ(screenshotPixelToWindowPointInSnapshot(snapshot, {30, 40}), (Point{30, 40}));
    snapshot.windowBounds = Rect{{100, 50}, {400, 400}};
    // Each axis has its own ratio: x is 30 * 400 / 800 = 15 and y is 45 * 400 / 600 = 30.
    EXPECT_EQ(screenshotPixelToWindowPointInSnapshot(snapshot, {30, 45}), (Point{15, 30}));
    // Adds the window's origin: 100 + 15 and 50 + 30.
    EXPECT_EQ(windowPointToGlobalPoint(snapshot, {15, 30}), (Point{115, 80}));
    // Three bytes that are no PNG give no size instead of an error.
    snapshot.screenshotPNGData = std::vector<uint8_t>{1, 2, 3};
    EXPECT_EQ(screenshotPixelSize(snapshot), std::nullopt);
}

TEST(SnapshotCoordinates, WindowPointsNeedWindowBounds) {
    AppSnapshot snapshot;
    snapshot.app.name = "Notes";
    try {
        windowPointToGlobalPoint(snapshot, {1, 2});
        ADD_FAILURE() << "converted";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(),
                  "No window bounds are available for Notes. Run get_app_state after bringing the app on screen.");
    }
    snapshot.app.bundleIdentifier = "sample.notes";
    EXPECT_THROW(windowPointToGlobalPoint(snapshot, {1, 2}), ComputerUseError);
}

TEST(SnapshotCoordinates, CursorPointsCountUpFromTheBottomOfThePrimaryDisplay) {
    // Each pair is one display, first with y counted down from the top, then with y counted up
    // from the bottom. The second display is 400 high and its top lines up with the first one's
    // top at 800.
    std::vector<VisualCursorScreenMapping> mappings = {{{{0, 0}, {1000, 800}}, {{0, 0}, {1000, 800}}},
                                                       {{{1000, 0}, {500, 400}}, {{1000, 400}, {500, 400}}}};
    EXPECT_EQ(screenStatePointToAppKitGlobalPoint(mappings, {10, 10}), (Point{10, 790}));
    // The point lies 100 below the second display's top, so y is 400 + 400 - 100 = 700. A point on
    // neither display, as in the next check, is returned unchanged.
    EXPECT_EQ(screenStatePointToAppKitGlobalPoint(mappings, {1100, 100}), (Point{1100, 700}));
    EXPECT_EQ(screenStatePointToAppKitGlobalPoint(mappings, {-50, 2000}), (Point{-50, 2000}));

    ScopedPartsDesktop desktop{DesktopParts{}};
    AppSnapshot snapshot;
    snapshot.windowBounds = Rect{{100, 50}, {400, 300}};
    snapshot.targetWindowID = 12;
    ElementRecord record;
    EXPECT_EQ(visualCursorTarget(desktop.platform().windows(), record, snapshot), std::nullopt);
    record.localFrame = Rect{{10, 20}, {30, 40}};
    // The desktop's one display is 900 points high.
    EXPECT_EQ(visualCursorTarget(desktop.platform().windows(), record, snapshot),
              (VisualCursorTarget{{125, 810}, CursorTargetWindow{12, 0}}));
}

TEST(InputFallbackSwitches, SwitchWordsAreTrimmedAndFoldedAndOthersAreOff) {
    struct Case {
        std::optional<std::string_view> value;
        bool on;
    };
    // The whole trimmed text must be a switch word, so "yes please" is off, and so is a number
    // other than 1. An absent value counts as off.
    const Case cases[] = {{" Yes ", true}, {"TRUE\n", true}, {"1", true}, {"on", true},     {"2", false},
                          {"", false},     {"yes please", false}, {std::nullopt, false}, {"off", false}};
    for (const auto& testCase : cases) EXPECT_EQ(environmentSwitchIsOn(testCase.value), testCase.on);
}

TEST(InputFallbackSwitches, DiagnosticLinesAppearOnlyWhenDebuggingIsOn) {
    AppSnapshot snapshot;
    snapshot.app.name = "Notes";
    for (const char* value : {"0", " on"}) {
        auto diagnostics = InputFallbackDiagnostics::of(
            TactorySettings(TactoryConfiguration(TactoryConfiguration::Values{{inputFallbackDebugVariable, value}})));
        ::testing::internal::CaptureStderr();
        diagnostics.clickDecision("press AXPress");
        diagnostics.globalPointerFallback("click", "(10, 20)", snapshot);
        auto written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(written, std::string(value) == "0" ? ""
                                                     : "[tactory] click decision press AXPress\n"
                                                       "[tactory] global pointer fallback tool=click app=Notes target=(10, 20)\n");
    }
}

}  // namespace
}  // namespace tactory
