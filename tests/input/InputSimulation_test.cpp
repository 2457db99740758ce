// Synthetic events on a small simulated desktop: what each operation posts, by which path, with
// which fields, and the pauses between them on the virtual clock.

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "InputSimulation.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

using nlohmann::json;
namespace IS = InputSimulation;

// The desktop that each test loads into a fresh simulator before calling InputSimulation and
// reading back the recorded events. App 202 is frontmost, so events sent to 101 go to a background
// app. The coordinates used below depend on these frames: (150, 120) lies inside "ok", (150, 200)
// inside "list", and (400, 350) inside window "w" but outside its three children. Moving a frame
// changes which element an event hits and breaks the tests that name those points.
const char* desktop = R"({
  "frontmost": 202,
  "apps": [
    {"pid": 101, "name": "Notes", "focused": "field", "windows": [{"id": "w", "number": 11, "frame": [100, 100, 400, 300],
      "actions": ["AXRaise"],
      "children": [
        {"id": "ok", "role": "AXButton", "frame": [110, 110, 80, 20], "clickable": true,
         "actions": {"AXPress": {"set": "AXTitle", "to": "pressed"}}},
        {"id": "field", "role": "AXTextField", "value": "", "frame": [110, 140, 200, 20]},
        {"id": "list", "role": "AXList", "frame": [110, 170, 200, 100], "scrollable": true}
      ]}]},
    {"pid": 202, "name": "Other", "windows": [{"number": 22, "frame": [600, 100, 200, 200]}]}
  ]
})";

// Copies the matching events in the order they were recorded, so an index into the result is a
// position among events of that kind and not in the whole log. A click also logs "action" events,
// which is why the tests filter before they count.
std::vector<json> eventsOfKind(SimPlatform& sim, const std::string& kind) {
    std::vector<json> found;
    for (const auto& event : sim.events()) {
        if (event["kind"] == kind) found.push_back(event);
    }
    return found;
}

// Returns the error's description, or an empty string when the body throws nothing, so comparing
// with a message also checks that the call failed. An exception of another type is not caught here
// and fails the test by itself.
std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ComputerUseError& error) {
        return error.description();
    }
    return "";
}

TEST(InputSimulation, TargetedClickPostsMovedDownUpPerClickWithTheCountAsClickState) {
    auto sim = makeSimPlatformFromText(desktop);
    IS::clickTargeted(*sim, {150, 120}, MouseButtonKind::left, 2, 101);
    auto mouse = eventsOfKind(*sim, "mouse");
    // ASSERT rather than EXPECT, because it leaves the test at once; a wrong size would otherwise
    // send the loop past the end of types.
    ASSERT_EQ(mouse.size(), 6u);
    const char* types[] = {"moved", "leftDown", "leftUp", "moved", "leftDown", "leftUp"};
    for (size_t i = 0; i < mouse.size(); ++i) {
        EXPECT_EQ(mouse[i]["type"], types[i]);
        EXPECT_EQ(mouse[i]["route"], "app");
        EXPECT_EQ(mouse[i]["pid"], 101);
        // Both rounds carry the full count of 2; the click state does not climb from 1 to 2.
        EXPECT_EQ(mouse[i]["clickState"], 2);
        // One pause of 0.03 s separates neighbouring events, also across the two clicks: the
        // second "moved", at index 3, comes at 0.09 s.
        EXPECT_NEAR(mouse[i]["time"].get<double>(), 0.03 * static_cast<double>(i), 1e-9);
    }
    // Each of the two down and up pairs on "ok" sets off one action, so the double click presses
    // the button twice.
    EXPECT_EQ(eventsOfKind(*sim, "action").size(), 2u);
}

// The number of rounds is raised to at least one, but the count itself is passed on unchanged: -3
// posts a single moved, down and up, with -3 as the click state.
TEST(InputSimulation, ClickCountsBelowOneClickOnceWithThatClickState) {
    for (int64_t count : {0, -3}) {
        auto sim = makeSimPlatformFromText(desktop);
        IS::clickGlobally(*sim, {150, 120}, MouseButtonKind::right, count);
        auto mouse = eventsOfKind(*sim, "mouse");
        ASSERT_EQ(mouse.size(), 3u);
        EXPECT_EQ(mouse[1]["type"], "rightDown");
        EXPECT_EQ(mouse[2]["type"], "rightUp");
        EXPECT_EQ(mouse[2]["route"], "global");
        EXPECT_EQ(mouse[2]["clickState"], count);
    }
}

TEST(InputSimulation, TargetedClickThatNothingReactsToFails) {
    auto sim = makeSimPlatformFromText(desktop);
    // The point is inside the window but on none of its children, so the events arrive and still
    // change nothing. A targeted click reports that as an error instead of returning normally.
    EXPECT_EQ(messageOf([&] { IS::clickTargeted(*sim, {400, 350}, MouseButtonKind::left, 1, 101); }),
              "The click at (400, 350) reached the app, but nothing there reacted to it.");
    // Same point as the successful left click, so here it is the middle button that gets no
    // reaction from "ok".
    EXPECT_EQ(messageOf([&] { IS::clickTargeted(*sim, {150, 120}, MouseButtonKind::middle, 1, 101); }),
              "The click at (150, 120) reached the app, but nothing there reacted to it.");
    // Delivery fails before any reaction can be looked for, so the message is a different one. A
    // single click posts just three mouse events, so the 5 is not a position in the sequence.
    EXPECT_EQ(messageOf([&] { IS::clickTargeted(*sim, {150, 120}, MouseButtonKind::left, 1, 999); }),
              "Mouse event 5 was not delivered: No running app with process id 999");
}

TEST(InputSimulation, ScrollLinesAndDeltas) {
    // An amount of 1 stands for 12 lines: 2.5 gives 30. The product 0.01 * 12 = 0.12 is raised to
    // 1 so that a tiny amount still scrolls.
    EXPECT_EQ(IS::scrollLineCount(0.01), 1);
    EXPECT_EQ(IS::scrollLineCount(2.5), 30);
    // The result is capped at the largest 32-bit signed value. The cap has to come before the
    // conversion, since converting an out-of-range double to an integer is undefined behaviour.
    EXPECT_EQ(IS::scrollLineCount(1e300), 2147483647);
    ScrollEvent up = IS::scrollEvent({1, 2}, "up", 1), right = IS::scrollEvent({1, 2}, "right", 1);
    // Up is positive on Y and right is negative on X, with the other axis left at 0. The point
    // passed in does not affect the deltas.
    EXPECT_EQ(std::make_pair(up.deltaY, up.deltaX), std::make_pair(12, 0));
    EXPECT_EQ(std::make_pair(right.deltaY, right.deltaX), std::make_pair(0, -12));

    auto sim = makeSimPlatformFromText(desktop);
    IS::scrollGlobally(*sim, {150, 200}, "down", 2.5);
    auto scrolls = eventsOfKind(*sim, "scroll");
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]["route"], "global");
    EXPECT_EQ(scrolls[0]["deltaY"], -30);
    // The element under the point takes the scroll, named as process id, slash, element id.
    EXPECT_EQ(scrolls[0]["element"], "101/list");
}

// The count follows a quarter of the distance, held between 10 and 60: 20 / 4 = 5 is raised to 10,
// 100 / 4 = 25 stays, and 1000 / 4 = 250 is cut to 60. The last case checks that a distance too
// large for any integer type still ends at the upper bound.
TEST(InputSimulation, DragStepCounts) {
    EXPECT_EQ(IS::dragStepCount({0, 0}, {20, 0}), 10);
    EXPECT_EQ(IS::dragStepCount({0, 0}, {100, 0}), 25);
    EXPECT_EQ(IS::dragStepCount({0, 0}, {1000, 0}), 60);
    EXPECT_EQ(IS::dragStepCount({0, 0}, {1e300, 1e300}), 60);
}

// The targeted drag uses a fixed ten steps and not dragStepCount: this diagonal is about 141 long,
// which at a quarter of the distance would give 35.
TEST(InputSimulation, TargetedDragPostsTenStepsToTheProcess) {
    auto sim = makeSimPlatformFromText(desktop);
    IS::dragTargeted(*sim, {110, 110}, {210, 210}, 101);
    auto mouse = eventsOfKind(*sim, "mouse");
    ASSERT_EQ(mouse.size(), 13u);
    EXPECT_EQ(mouse[0]["type"], "moved");
    EXPECT_EQ(mouse[1]["type"], "leftDown");
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(mouse[1 + i]["type"], "leftDragged");
        // Steps are evenly spaced and the tenth already lands on the end point, 110 + 10 * 10 =
        // 210, so the button is released where the last drag event was.
        EXPECT_DOUBLE_EQ(mouse[1 + i]["x"].get<double>(), 110 + 10.0 * i);
    }
    EXPECT_EQ(mouse[12]["type"], "leftUp");
    EXPECT_EQ(mouse[12]["x"], 210.0);
    for (const auto& event : mouse) EXPECT_EQ(event["route"], "app");
    // Thirteen events have twelve pauses between them, which puts the last one at 0.36 s.
    EXPECT_NEAR(sim->events().back()["time"].get<double>(), 12 * 0.03, 1e-9);
}

TEST(InputSimulation, GlobalDragCarriesDistancesAndTheGestureNumber) {
    auto sim = makeSimPlatformFromText(desktop);
    IS::dragGloballyWithEventNumber(*sim, {0, 0}, {100, 0}, 7);
    auto mouse = eventsOfKind(*sim, "mouse");
    ASSERT_EQ(mouse.size(), 28u);  // moved, down, 25 dragged, up
    EXPECT_EQ(mouse[1]["eventNumber"], 7);
    // The wait after the button goes down is longer than the 0.03 s of the targeted path.
    EXPECT_NEAR(mouse[2]["time"].get<double>() - mouse[1]["time"].get<double>(), 0.08, 1e-9);
    for (int i = 2; i < 27; ++i) {
        EXPECT_EQ(mouse[i]["eventNumber"], 7);
        // Each drag event carries the distance from the one before it: 100 over 25 steps is 4.
        EXPECT_EQ(mouse[i]["deltaX"], 4.0);
    }
    EXPECT_EQ(mouse[27]["eventNumber"], 7);

    auto plain = makeSimPlatformFromText(desktop);
    IS::dragGlobally(*plain, {0, 0}, {20, 0});
    // Without a gesture number the field is left out altogether; it is not written as 0.
    for (const auto& event : eventsOfKind(*plain, "mouse")) EXPECT_FALSE(event.contains("eventNumber"));
}

TEST(InputSimulation, ChunksTextByCharactersWithinTheUnitLimit) {
    auto sizes = [](const std::vector<std::u16string>& chunks) {
        std::vector<size_t> result;
        for (const auto& chunk : chunks) result.push_back(chunk.size());
        return result;
    };
    EXPECT_EQ(sizes(IS::keyboardUnicodeChunks(std::string(200, 'a'), 64)), (std::vector<size_t>{64, 64, 64, 8}));
    // A thumbs-up with a skin tone is four UTF-16 units and one character.
    std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    EXPECT_EQ(sizes(IS::keyboardUnicodeChunks(thumbs, 64)), (std::vector<size_t>{4}));
    // The limit gives way to whole characters. With a limit of 3, "ab" is closed early because the
    // emoji would not fit after it, and the emoji then goes out alone with 4 units, since
    // splitting it would break a surrogate pair or tear off its skin tone.
    EXPECT_EQ(sizes(IS::keyboardUnicodeChunks("ab" + thumbs, 3)), (std::vector<size_t>{2, 4}));
    EXPECT_TRUE(IS::keyboardUnicodeChunks("", 64).empty());
}

TEST(InputSimulation, TypingPostsEachChunkDownAndUpWithAPause) {
    auto sim = makeSimPlatformFromText(desktop);
    IS::typeText(*sim, std::string(70, 'x'), 101);
    auto keys = eventsOfKind(*sim, "key");
    ASSERT_EQ(keys.size(), 4u);
    // Size here counts the bytes of the logged string; it matches the chunk size of 64 units
    // because "x" takes one of either.
    EXPECT_EQ(keys[0]["text"].get<std::string>().size(), 64u);
    EXPECT_EQ(keys[2]["text"].get<std::string>().size(), 6u);
    EXPECT_EQ(keys[1]["down"], false);
    // Index 2 is the key-down of the second chunk, so one pause of 0.02 s has passed since the
    // first chunk began.
    EXPECT_NEAR(keys[2]["time"].get<double>(), 0.02, 1e-9);
}

TEST(InputSimulation, KeyCombinationPlan) {
    auto sim = makeSimPlatformFromText(desktop);
    IS::pressKey(*sim, "cmd+shift+a", 101);
    auto keys = eventsOfKind(*sim, "key");
    const uint64_t cmd = ModifierFlag::command, both = ModifierFlag::command | ModifierFlag::shift;
    // Modifiers go down in the order typed and come up in reverse, around the key itself. Flags
    // build up as they go down, and a modifier's own flag is still set on its key-up: shift is
    // released with both flags, then command with command alone.
    const std::vector<std::tuple<int, bool, uint64_t>> expected = {
        {55, true, cmd}, {56, true, both}, {0, true, both}, {0, false, both}, {56, false, both}, {55, false, cmd}};
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i]["keyCode"], std::get<0>(expected[i]));
        EXPECT_EQ(keys[i]["down"], std::get<1>(expected[i]));
        EXPECT_EQ(keys[i]["flags"], std::get<2>(expected[i]));
        EXPECT_EQ(keys[i]["time"], 0.0);
    }
    // All six events are posted at time 0, and the 0.1 s wait follows the last of them, before
    // pressKey returns.
    EXPECT_NEAR(std::chrono::duration<double>(sim->clock().now().time_since_epoch()).count(), 0.1, 1e-9);

    auto refused = makeSimPlatformFromText(desktop);
    EXPECT_EQ(messageOf([&] { IS::pressKey(*refused, "cmd+nope", 101); }), "invalidArguments(\"unsupported key 'cmd+nope'\")");
    // The whole combination is parsed before anything is posted, so a bad key cannot leave command
    // held down.
    EXPECT_TRUE(eventsOfKind(*refused, "key").empty());
}

// A desktop whose keys all get one answer, over the sim desktop's other services.
class AnsweringKeys final : public Platform, public InputEvents {
public:
    AnsweringKeys(PostResult answer) : sim_(makeSimPlatformFromText(desktop)), answer_(std::move(answer)) {}
    std::string backendName() const override { return "sim"; }
    Accessibility& accessibility() override { return sim_->accessibility(); }
    WindowServer& windows() override { return sim_->windows(); }
    InputEvents& input() override { return *this; }
    Workspace& workspace() override { return sim_->workspace(); }
    Notifications& notifications() override { return sim_->notifications(); }
    MainLoop& mainLoop() override { return sim_->mainLoop(); }
    PermissionStore& permissions() override { return sim_->permissions(); }
    Clock& clock() override { return sim_->clock(); }
    PostResult postMouse(const MouseEvent&, const EventTarget&) override { return answer_; }
    PostResult postKey(const KeyEvent&, const EventTarget&) override { return answer_; }
    PostResult postScroll(const ScrollEvent&, const EventTarget&) override { return answer_; }

private:
    std::unique_ptr<SimPlatform> sim_;
    PostResult answer_;
};

// Each event of "ctrl+minus" gets the same answer, yet the note comes back once. A delivered
// answer passes its message through as it is, an ignored one gets a leading sentence, and an
// unsupported one is thrown as an error instead of returned.
TEST(InputSimulation, KeyPressSaysWhatThePlatformSaidOfTheKey) {
    const std::pair<PostResult, std::string> cases[] = {
        {{PostStatus::delivered, ""}, ""},
        {{PostStatus::ignored, "the window is in the background."},
         "The key reached the app, but it may have ignored it: the window is in the background."},
        {{PostStatus::delivered, "Return was typed as a line break."}, "Return was typed as a line break."},
    };
    for (const auto& [answer, note] : cases) {
        AnsweringKeys platform(answer);
        EXPECT_EQ(IS::pressKey(platform, "ctrl+minus", 101), note) << answer.message;
    }
    AnsweringKeys refusing({PostStatus::unsupported, "no."});
    EXPECT_EQ(messageOf([&] { IS::pressKey(refusing, "Return", 101); }), "The key event was not delivered: no.");
}

TEST(InputSimulation, RaisesTheFocusedWindowThroughAccessibility) {
    auto sim = makeSimPlatformFromText(desktop);
    EXPECT_TRUE(IS::raiseAppWindowViaAccessibility(*sim, 101));
    auto actions = eventsOfKind(*sim, "action");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["action"], "AXRaise");
    EXPECT_EQ(actions[0]["element"], "101/w");
    // A window without AXRaise and without settable flags cannot be raised.
    EXPECT_FALSE(IS::raiseAppWindowViaAccessibility(*sim, 202));
}

}  // namespace
}  // namespace tactory
