// Input events on the simulated desktop and the event log that records them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "SimPlatform.h"

namespace tactory {
namespace {

// Sends mouse, key and scroll events to a small sample desktop and checks both what they change
// and what the event log keeps. An event carries a target with a route, a process id and an
// optional window; its effect is read back through the accessibility interface, its record through
// events(). The log is tested in memory and as a file named by an environment variable, including
// its size limit and a path that cannot be written. tinyDesktop hands out a SimPlatform rather
// than the general Platform because events() is needed here.
std::unique_ptr<SimPlatform> tinyDesktop() {
    auto platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
    // Ownership moves from the base pointer to the derived one without a gap. The cast is
    // unchecked and relies on the factory having built a SimPlatform.
    return std::unique_ptr<SimPlatform>(static_cast<SimPlatform*>(platform.release()));
}

AXElement element(const std::string& identity) { return AXElement(identity); }

// The fatal assertions need a void function and leave only this helper when they fail; the calling
// test goes on.
void pressAndRelease(Platform& platform, Point press, Point release, const EventTarget& target) {
    MouseEvent down;
    down.type = MouseEventType::leftDown;
    down.location = press;
    ASSERT_TRUE(platform.input().postMouse(down, target).delivered());
    // Copying the press keeps every other field of the two events equal.
    MouseEvent up = down;
    up.type = MouseEventType::leftUp;
    up.location = release;
    // A release over nothing that reacts reaches the app but is ignored.
    ASSERT_TRUE(platform.input().postMouse(up, target).reachedApp());
}

TEST(SimInput, ClicksPerformThePrimaryActionOfTheClickableElementThere) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    struct Case {
        EventTarget target;
        Point press;
        Point release;
        int64_t doneValue;  // the check box after the click
    };
    const Point checkBox{120, 355};
    // The cases share one desktop, so their order matters: the first click sets the box to 1, the
    // second toggles it back to 0, and the rest must leave it there. A click counts only if press
    // and release are both on the box.
    const Case cases[] = {
        {{InputRoute::toApp, 101, 11}, checkBox, checkBox, 1},      // on the check box, app path
        {{InputRoute::global, 0, {}}, checkBox, checkBox, 0},       // again, global path: toggles back
        {{InputRoute::toApp, 101, {}}, {300, 200}, {300, 200}, 0},  // the text area does not react to clicks
        {{InputRoute::toApp, 202, {}}, checkBox, checkBox, 0},      // the other app has nothing there
        {{InputRoute::toApp, 101, {}}, checkBox, {300, 200}, 0},    // a drag off the check box
        {{InputRoute::toApp, 101, {}}, {300, 200}, checkBox, 0},    // a drag onto it
    };
    for (const Case& c : cases) {
        pressAndRelease(*platform, c.press, c.release, c.target);
        EXPECT_EQ(*ax.copyAttributeValue(element("101/done"), "AXValue"), AXValue(c.doneValue));
    }
    std::vector<nlohmann::json> actions;
    for (const auto& event : platform->events()) {
        if (event["kind"] == "action") actions.push_back(event);
    }
    // Only the first two of the six cases may perform an action, so the value staying 0 is not the
    // result of two toggles.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]["route"], "app");
    EXPECT_EQ(actions[0]["element"], "101/done");
    EXPECT_EQ(actions[0]["action"], "AXPress");
    EXPECT_EQ(actions[1]["route"], "global");
}

TEST(SimInput, TypedTextGoesToTheFocusedTextField) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    // Both halves of a keystroke carry the text, yet it must be inserted once.
    auto type = [&](std::u16string text, uint16_t keyCode, uint64_t flags, EventTarget target) {
        KeyEvent down{keyCode, true, flags, text};
        KeyEvent up{keyCode, false, flags, text};
        EXPECT_TRUE(platform->input().postKey(down, target).delivered());
        EXPECT_TRUE(platform->input().postKey(up, target).delivered());
    };
    EventTarget notes{InputRoute::toApp, 101, {}};
    type(u" and é", 0, 0, notes);
    type(u"", 51, 0, notes);                           // delete
    type(u"s", 1, ModifierFlag::command, notes);        // a shortcut types nothing
    type(u"!", 0, 0, {InputRoute::global, 0, {}});      // the frontmost app is Notes
    type(u"\r", 36, 0, notes);                          // Return: a line break in a text area
    type(u"\x1b", 53, 0, notes);                        // Escape types nothing
    // Step by step: "milk and é", then delete gives "milk and ", "!" gives "milk and !", and
    // Return adds the line break, stored as \n although \r was sent. Delete has to remove é whole,
    // though it takes two bytes in UTF-8.
    EXPECT_EQ(*ax.copyAttributeValue(element("101/body"), "AXValue"), AXValue("milk and !\n"));

    EventTarget gone{InputRoute::toApp, 999, {}};
    auto result = platform->input().postKey(KeyEvent{0, true, 0, u"x"}, gone);
    EXPECT_EQ(result.status, PostStatus::failed);
    EXPECT_EQ(result.message, "No running app with process id 999");
    // An event that reaches nobody is still recorded, marked as not delivered.
    EXPECT_EQ(platform->events().back()["delivered"], false);
}

TEST(SimEventLog, RecordsEverythingInMemoryAndAsJSONLines) {
    std::string path = testing::TempDir() + "/sim-events.jsonl";
    // The log is appended to, so lines left by an earlier run would upset the line-by-line
    // comparison below.
    std::remove(path.c_str());
    setenv("TACTORY_SIM_EVENT_LOG", path.c_str(), 1);
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    // Moves simulated time to 1.5 seconds, the time expected in each record; nothing after it may
    // advance the clock, not even the failed launch with its one-second timeout.
    platform->clock().sleep(std::chrono::milliseconds(1500));
    ax.performAction(element("101/save"), "AXPress");
    ax.setAttributeValue(element("101/body"), "AXValue", AXValue("eggs"));
    ScrollEvent scroll;
    scroll.location = {200, 200};
    scroll.deltaY = -3;
    platform->input().postScroll(scroll, {InputRoute::toApp, 101, 11});
    platform->workspace().activate(202, false);
    platform->workspace().openURL("https://example.com/");
    platform->workspace().launchApplication("/Applications/Nowhere.app", std::chrono::seconds(1));
    platform->notifications().post("com.example.ping", std::string("hello"));
    unsetenv("TACTORY_SIM_EVENT_LOG");

    // Sequence number and time are left out here, since the loop checks and removes them first.
    // Failed and ignored operations are expected in the log too.
    const std::vector<nlohmann::json> expected = {
        {{"kind", "action"}, {"route", "accessibility"}, {"pid", 101}, {"element", "101/save"}, {"action", "AXPress"}, {"error", 0}},
        {{"kind", "setAttribute"}, {"route", "accessibility"}, {"pid", 101}, {"element", "101/body"}, {"attribute", "AXValue"},
         {"value", "eggs"}, {"error", 0}},
        {{"kind", "scroll"}, {"route", "app"}, {"pid", 101}, {"windowID", 11}, {"x", 200.0}, {"y", 200.0}, {"deltaX", 0},
         {"deltaY", -3}, {"delivered", true}, {"ignored", true}},
        {{"kind", "activate"}, {"pid", 202}, {"allWindows", false}, {"result", true}},
        {{"kind", "openURL"}, {"url", "https://example.com/"}},
        {{"kind", "launch"}, {"path", "/Applications/Nowhere.app"}, {"error", "No application at /Applications/Nowhere.app"}},
        {{"kind", "notification"}, {"name", "com.example.ping"}, {"payload", "hello"}},
    };
    auto events = platform->events();
    ASSERT_EQ(events.size(), expected.size());
    std::ifstream file(path);
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
        // A copy, because the two fields are erased from it while the untouched record is compared
        // with the file's line.
        nlohmann::json event = events[i];
        EXPECT_EQ(event["seq"], i + 1);
        EXPECT_EQ(event["time"], 1.5);
        event.erase("seq");
        event.erase("time");
        EXPECT_EQ(event, expected[i]) << event.dump();
        ASSERT_TRUE(std::getline(file, line));
        EXPECT_EQ(nlohmann::json::parse(line), events[i]);
    }
    // The file must hold nothing beyond the expected records.
    EXPECT_FALSE(std::getline(file, line));
}

TEST(SimEventLog, MemoryKeepsTheLatestRecordsOnly) {
    auto platform = tinyDesktop();
    AXElement app = platform->accessibility().applicationElement(101);
    // Each refused write is one record; a long session must not keep them all.
    for (int i = 0; i < 5000; ++i) platform->accessibility().setAttributeValue(app, "AXManualAccessibility", AXValue(true));
    auto events = platform->events();
    ASSERT_EQ(events.size(), 4096u);
    // Numbering goes on when old records are dropped. A distance of 4095 between the first and
    // last of 4096 records means that none is missing in between.
    EXPECT_EQ(events.back()["seq"].get<int64_t>() - events.front()["seq"].get<int64_t>(), 4095);
}

TEST(SimEventLog, UnwritableLogIsReportedOnceAndRecordsStayInMemory) {
    setenv("TACTORY_SIM_EVENT_LOG", "/nonexistent-directory/events.jsonl", 1);
    auto platform = tinyDesktop();
    testing::internal::CaptureStderr();
    platform->workspace().openURL("https://example.com/1");
    platform->workspace().openURL("https://example.com/2");
    std::string error = testing::internal::GetCapturedStderr();
    unsetenv("TACTORY_SIM_EVENT_LOG");
    // Two events were logged, so exact equality with a single line shows that the second failure
    // stayed silent.
    EXPECT_EQ(error, "tactory: cannot append to the simulated desktop's event log /nonexistent-directory/events.jsonl\n");
    EXPECT_EQ(platform->events().size(), 2u);
}

}  // namespace
}  // namespace tactory
