// The background click through the private window-server interface on a simulated desktop: the
// recipe, the fields of every event, the pauses on the virtual clock, the focus records byte for
// byte, and every refusal.

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "SkyClickDispatcher.h"
#include "SkyLightSPI.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

using nlohmann::json;

// Drives SkyClickDispatcher::click through SkyLightSPI on a simulated desktop and checks the step
// recipe, the focus records, the posted events and the refusals. The text given as privateEvents
// is spliced in right after "frontmost", so it must be empty or a complete JSON member with a
// trailing comma. A test builds a platform from the result, clicks, and reads the log by kind:
// "eventRecord" for focus, "privateMouse" and "mouse" for the two posting routes, "action" for the
// app's reaction. The virtual clock makes every pause exact.
std::string desktopWith(const std::string& privateEvents, int frontmost = 202) {
    return R"({"frontmost": )" + std::to_string(frontmost) + R"(,)" + privateEvents + R"(
      "apps": [
        {"pid": 101, "name": "Notes", "windows": [{"id": "w", "number": 305419896, "frame": [100, 100, 400, 300],
          "children": [{"id": "ok", "role": "AXButton", "frame": [110, 110, 80, 20], "clickable": true,
                        "actions": {"AXPress": {"set": "AXTitle", "to": "pressed"}}}]}]},
        {"pid": 202, "name": "Other", "windows": [{"number": 22, "frame": [600, 100, 200, 200]}]}
      ]})";
}

// By default the other app is frontmost, so a click on process 101 is a background click and needs
// the synthetic focus.
std::string desktopText(const std::string& privateEvents = "", int frontmost = 202) {
    return desktopWith(privateEvents, frontmost);
}

// The two points must agree: screen (150, 120) less the window origin (100, 100) is (50, 20)
// inside the window. The window number is 0x12345678, whose four bytes all differ, so a wrong byte
// order would show.
const SkyClickTarget target{{150, 120}, {50, 20}, {{100, 100}, {400, 300}}, 305419896, 101};

// The log order is kept, so the private and public events of one step can be matched by index.
std::vector<json> eventsOfKind(SimPlatform& sim, const std::string& kind) {
    std::vector<json> found;
    for (const auto& event : sim.events()) {
        if (event["kind"] == kind) found.push_back(event);
    }
    return found;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char buffer[3];
    for (uint8_t byte : bytes) {
        // Two digits per byte, zero-padded, keep byte n at text position 2n; the third buffer
        // place holds the terminator.
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        text += buffer;
    }
    return text;
}

// Builds a new SkyLightSPI for each call, so the symbols are looked up on the platform passed in.
// An empty result means the click went through.
std::string clickError(SimPlatform& sim, const SkyClickTarget& at, int64_t count = 1) {
    SkyLightSPI spi(sim);
    try {
        SkyClickDispatcher::click(sim, at, count, spi);
    } catch (const ComputerUseError& error) {
        return error.description();
    }
    return "";
}

TEST(SkyClick, RecipeForOneAndTwoClicks) {
    using K = SkyClickEventKind;
    using P = SkyClickPointKind;
    // After its kind and point, each step holds the click state, the phase and the delay after it.
    // A down and up at the primer point come before the real click, with 0.1 s between the two
    // pairs.
    std::vector<SkyClickEventStep> one = {{K::moved, P::target, 0, 2, 0.015}, {K::down, P::primer, 1, 1, 0.001},
                                          {K::up, P::primer, 1, 2, 0.1},       {K::down, P::target, 1, 3, 0.001},
                                          {K::up, P::target, 1, 3, 0}};
    EXPECT_EQ(skyClickEventRecipe(1), one);
    auto two = one;
    // The final step of a single click has no delay; once a second click follows, that step must
    // wait 0.08 s. The added pair changes only the click state to 2 and keeps phase 3.
    two[4].delayAfter = 0.08;
    two.push_back({K::down, P::target, 2, 3, 0.001});
    two.push_back({K::up, P::target, 2, 3, 0});
    EXPECT_EQ(skyClickEventRecipe(2), two);
    EXPECT_THROW(skyClickEventRecipe(3), ComputerUseError);
}

TEST(SkyClick, FocusRecordsAreByteExact) {
    // The record is 248 bytes, zero except where set here. Bytes 60 to 63 hold the window number
    // with the lowest byte first, and byte 138 is the only difference between begin (1) and end
    // (2).
    std::vector<uint8_t> begin(248, 0);
    begin[4] = 0xF8;
    begin[8] = 0x0D;
    begin[60] = 0x78, begin[61] = 0x56, begin[62] = 0x34, begin[63] = 0x12;
    begin[138] = 1;
    std::vector<uint8_t> end = begin;
    end[138] = 2;
    EXPECT_EQ(skyLightFocusRecord(0x12345678, true), begin);
    EXPECT_EQ(skyLightFocusRecord(0x12345678, false), end);
}

TEST(SkyClick, BackgroundSingleClickPostsTheRecipeInsideASyntheticFocus) {
    auto sim = makeSimPlatformFromText(desktopText());
    SkyLightSPI spi(*sim);
    ASSERT_TRUE(spi.capability().missingSymbols.empty());
    SkyClickDispatcher::click(*sim, target, 1, spi);

    auto records = eventsOfKind(*sim, "eventRecord");
    ASSERT_EQ(records.size(), 2u);
    // The process serial number is shown as bytes: hex 65 is 101, the target's process id.
    EXPECT_EQ(records[0]["psn"], "0000000065000000");
    EXPECT_EQ(records[0]["record"], hex(skyLightFocusRecord(305419896, true)));
    EXPECT_EQ(records[1]["record"], hex(skyLightFocusRecord(305419896, false)));

    auto privateEvents = eventsOfKind(*sim, "privateMouse");
    auto publicEvents = eventsOfKind(*sim, "mouse");
    ASSERT_EQ(privateEvents.size(), 5u);
    ASSERT_EQ(publicEvents.size(), 5u);
    // One row per recipe step, valid for both routes. The times add up the delays: 0.04, then
    // 0.015 gives 0.055, 0.001 gives 0.056, 0.1 gives 0.156 and 0.001 gives 0.157. The primer sits
    // at (-1, -1), outside both windows.
    struct Expected {
        const char* type;
        double x, y, windowX, windowY;
        int64_t clickState, phase;
        double time;
    };
    // Focus begins at 0 and is followed by 0.04 s; then the steps with their delays.
    const Expected expected[] = {{"moved", 150, 120, 50, 20, 0, 2, 0.04},
                                 {"leftDown", -1, -1, -1, -1, 1, 1, 0.055},
                                 {"leftUp", -1, -1, -1, -1, 1, 2, 0.056},
                                 {"leftDown", 150, 120, 50, 20, 1, 3, 0.156},
                                 {"leftUp", 150, 120, 50, 20, 1, 3, 0.157}};
    for (size_t i = 0; i < 5; ++i) {
        const json& event = privateEvents[i];
        EXPECT_EQ(event["type"], expected[i].type);
        EXPECT_EQ(event["route"], "windowServer");
        EXPECT_EQ(event["x"], expected[i].x);
        EXPECT_EQ(event["y"], expected[i].y);
        EXPECT_EQ(event["windowX"], expected[i].windowX);
        EXPECT_EQ(event["windowY"], expected[i].windowY);
        EXPECT_NEAR(event["time"].get<double>(), expected[i].time, 1e-9);
        // Pairs of field number and value. They carry the step's phase and click state, the
        // process id in 40 and the window number in 51, 91 and 92; 58 is 0 because the click
        // starts at clock zero. The whole array is compared, so an extra, missing or reordered
        // field fails too.
        json fields = json::array({{0, expected[i].phase}, {1, expected[i].clickState}, {3, 0}, {7, 3}, {40, 101},
                                   {51, 305419896}, {58, 0}, {91, 305419896}, {92, 305419896}});
        EXPECT_EQ(event["fields"], fields) << i;
        // Every step is also posted as a public event straight to the process, with the same type
        // and click state as its private twin.
        EXPECT_EQ(publicEvents[i]["route"], "app");
        EXPECT_EQ(publicEvents[i]["pid"], 101);
        EXPECT_EQ(publicEvents[i]["type"], expected[i].type);
        EXPECT_EQ(publicEvents[i]["clickState"], expected[i].clickState);
    }
    // The focus ends 0.1 s after the last step, then 0.04 s.
    EXPECT_NEAR(records[1]["time"].get<double>(), 0.257, 1e-9);
    // The closing wait counts as part of the click: 0.257 plus 0.04 is 0.297 before the call
    // returns.
    EXPECT_NEAR(std::chrono::duration<double>(sim->clock().now().time_since_epoch()).count(), 0.297, 1e-9);
    auto actions = eventsOfKind(*sim, "action");
    // The button reacts once, although there is a primer click and each step travels by two
    // routes.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["element"], "101/ok");
}

// The target app is already frontmost here, so no focus records may appear in the log.
TEST(SkyClick, DoubleClickOfTheFrontmostAppNeedsNoFocus) {
    auto sim = makeSimPlatformFromText(desktopText("", 101));
    SkyLightSPI spi(*sim);
    // The clock field is the monotonic clock at the start, modulo one second.
    sim->clock().sleep(std::chrono::nanoseconds(2'500'000'000));
    SkyClickDispatcher::click(*sim, target, 2, spi);
    EXPECT_TRUE(eventsOfKind(*sim, "eventRecord").empty());
    auto privateEvents = eventsOfKind(*sim, "privateMouse");
    ASSERT_EQ(privateEvents.size(), 7u);
    EXPECT_EQ(privateEvents[6]["fields"][1][1], 2);
    // The clock stands at 2.5 s, and the part below one second is 500000000 ns. Index 6 is the
    // place of field 58 in the list.
    EXPECT_EQ(privateEvents[6]["fields"][6], json::array({58, 500000000}));
    // Entry 4 is the first click's release and entry 5 the second click's press, so this gap is
    // the delay that only the double click has.
    EXPECT_NEAR(privateEvents[5]["time"].get<double>() - privateEvents[4]["time"].get<double>(), 0.08, 1e-9);
}

TEST(SkyClick, Refusals) {
    auto sim = makeSimPlatformFromText(desktopText());
    SkyClickTarget outside = target;
    // The window is 400 by 300, so this point lies exactly on its far corner: the right and bottom
    // edges count as outside.
    outside.windowPoint = {400, 300};
    EXPECT_EQ(clickError(*sim, outside), "sky_click target is outside the snapshot window bounds");
    SkyClickTarget infinite = target;
    infinite.screenPoint.x = std::numeric_limits<double>::infinity();
    EXPECT_EQ(clickError(*sim, infinite), "sky_click requires finite target coordinates and window bounds");
    SkyClickTarget empty = target;
    empty.windowBounds.size.width = 0;
    EXPECT_EQ(clickError(*sim, empty), "sky_click requires finite target coordinates and window bounds");
    SkyClickTarget stale = target;
    // Process 202 exists, but the window belongs to 101, so ownership is checked as well as the
    // window number.
    stale.pid = 202;
    EXPECT_EQ(clickError(*sim, stale),
              "sky_click target window is stale, off-screen, or no longer owned by the target app. Run get_app_state again.");
    EXPECT_EQ(clickError(*sim, target, 3), "click_method 'sky_click' supports click_count 1 or 2");
    // All the refusals above ran on one platform, and its log holds neither focus records nor
    // private events: the checks come before the first post.
    EXPECT_TRUE(eventsOfKind(*sim, "privateMouse").empty());
    EXPECT_TRUE(eventsOfKind(*sim, "eventRecord").empty());
}

TEST(SkyClick, MissingSymbolsAndRefusedFocus) {
    // The missing names come back in this order and are joined with commas in the click's error.
    auto bare = makeSimPlatformFromText(desktopText(
        R"("windowServerPrivate": {"missingSymbols": ["SLEventPostToPid", "SLEventSetIntegerValueField", "CGEventSetWindowLocation", "SLPSPostEventRecordTo"]},)"));
    EXPECT_EQ(SkyLightSPI(*bare).capability().missingSymbols,
              (std::vector<std::string>{"SLEventPostToPid", "SLEventSetIntegerValueField", "CGEventSetWindowLocation",
                                        "SLPSPostEventRecordTo"}));
    EXPECT_EQ(clickError(*bare, target),
              "click_method 'sky_click' is unavailable: missing private click symbols: SLEventPostToPid, "
              "SLEventSetIntegerValueField, CGEventSetWindowLocation, SLPSPostEventRecordTo");

    auto noPSN = makeSimPlatformFromText(desktopText(R"("windowServerPrivate": {"missingSymbols": ["GetProcessForPID"]},)"));
    EXPECT_EQ(SkyLightSPI(*noPSN).capability().missingSymbols, std::vector<std::string>{"GetProcessForPID"});

    // The status is set per process id, and the failed lookup stops the click before any private
    // mouse event.
    auto unresolved = makeSimPlatformFromText(desktopText(R"("windowServerPrivate": {"processSerialStatus": {"101": -600}},)"));
    EXPECT_EQ(clickError(*unresolved, target), "click_method 'sky_click' could not resolve target PID 101 to a PSN (OSStatus -600)");
    EXPECT_TRUE(eventsOfKind(*unresolved, "privateMouse").empty());

    // Here the process is found but posting the focus record fails, which must also end the click
    // before its first private mouse step.
    auto refused = makeSimPlatformFromText(desktopText(R"("windowServerPrivate": {"eventRecordStatus": -50},)"));
    EXPECT_EQ(clickError(*refused, target), "click_method 'sky_click' synthetic target-focus event failed (OSStatus -50)");
    EXPECT_TRUE(eventsOfKind(*refused, "privateMouse").empty());
}

}  // namespace
}  // namespace tactory
