// The click tool over a small simulated desktop: each method and addressing mode, each fallback and
// switch, the decision lines, the refusals, and what reached the app by which route.

#include <gtest/gtest.h>

#include "ActionTestDesktop.h"
#include "SimDesktop.h"
#include "ToolArgumentReaders.h"

namespace tactory {
namespace {

using testing::ActionDesktop;
using testing::errorOf;
using testing::ScopedEnvironment;
using Trace = std::vector<std::string>;

// The window is at (100, 100), 800 × 600 points; the screenshot is at one pixel per point.
const std::string children = R"(
  {"id": "press", "role": "AXButton", "title": "Press", "frame": [110, 110, 80, 20], "clickable": true,
   "actions": {"AXPress": {"set": "AXTitle", "to": "pressed"}}},
  {"id": "pick", "role": "AXStaticText", "value": "Pick me", "frame": [110, 140, 80, 20], "clickable": true,
   "actions": {"AXPick": {"set": "AXValue", "to": "picked"}}},
  {"id": "list", "role": "AXList", "frame": [110, 200, 300, 100], "settable": ["AXSelectedChildren"],
   "attributes": {"AXSelectedChildren": []}, "children": [
    {"id": "row1", "role": "AXGroup", "selected": false, "frame": [110, 200, 300, 24], "children": [
      {"id": "text1", "role": "AXStaticText", "value": "Row one", "frame": [120, 204, 100, 16]}]},
    {"id": "row2", "role": "AXGroup", "selected": false, "frame": [110, 224, 300, 24], "children": [
      {"id": "rowButton", "role": "AXButton", "title": "Open", "frame": [120, 226, 60, 20],
       "actions": {"AXPress": {"set": "AXTitle", "to": "opened"}}}]}]},
  {"id": "menu", "role": "AXMenuButton", "title": "Menu", "frame": [500, 110, 80, 20], "actions": ["AXShowMenu"]},
  {"id": "wrap", "role": "AXGroup", "description": "Wrap", "frame": [110, 320, 200, 40], "children": [
    {"id": "inner", "role": "AXButton", "title": "Inner", "frame": [120, 325, 60, 30], "actions": ["AXPress"]}]},
  {"id": "broken", "role": "AXButton", "title": "Broken", "frame": [600, 110, 80, 20], "actions": ["AXPress"],
   "errors": {"action": {"AXPress": "apiDisabled"}}},
  {"id": "opener", "role": "AXButton", "title": "Opener", "frame": [600, 140, 80, 20], "actions": ["AXOpen"],
   "errors": {"action": {"AXOpen": "attributeUnsupported"}}},
  {"id": "floating", "role": "AXButton", "title": "Floating", "actions": ["AXPress"]}
)";

// The window can be raised.
std::string raisableWindow(std::string json) {
    const std::string frame = R"("frame": [100, 100, 800, 600],)";
    // The frame text has to match the generated JSON character for character. If it is not found,
    // replace throws std::out_of_range, so a change of layout in the shared window description
    // stops the tests at once.
    json.replace(json.find(frame), frame.size(), frame + R"( "actions": ["AXRaise"],)");
    return json;
}

// Describes the common desktop: one raisable window holding the elements above. Each call returns
// a new description, so a press in one test cannot alter the titles seen by another.
std::string desktop() { return raisableWindow(testing::oneWindowDesktop(children)); }

// Clicks an element by its id in the simulated desktop, translated to the index that the captured
// state gave it. Tests therefore call state() first. Errors from the click pass through to the
// caller.
ToolCallResult clickIndex(ActionDesktop& d, const std::string& id, const std::string& button = "left", int64_t count = 1,
                          ClickMethod method = ClickMethod::automatic) {
    return d.service().click({"App", ClickElement{d.index(id)}, count, button, method});
}

// Compares the complete trace, so an additional attempt on another route fails a case just as a
// missing one does.
TEST(ClickAction, AutomaticByElementTriesAccessibilityFirst) {
    struct Case {
        std::string id, button;
        int64_t count;
        Trace trace;
        // The total of the pauses during the click. Two presses add up to 0.2 and not to twice
        // 0.15, so the full pause of a single press is not repeated for each one.
        double paused;
    };
    const Case cases[] = {
        {"press", "left", 1, {"action accessibility 42/press AXPress"}, 0.15},
        {"press", "left", 2, {"action accessibility 42/press AXPress", "action accessibility 42/press AXPress"}, 0.2},
        {"menu", "right", 1, {"action accessibility 42/menu AXShowMenu"}, 0.15},
        // The text of a list row selects the row; one pause follows.
        {"text1", "left", 1, {"setAttribute accessibility 42/list AXSelectedChildren=[{\"element\":\"42/row1\"}]"}, 0.15},
        // A button inside a row is pressed, not swallowed by the row's selection.
        {"rowButton", "left", 1, {"action accessibility 42/rowButton AXPress"}, 0.15},
        // A group without actions: its descendant button.
        {"wrap", "left", 1, {"action accessibility 42/inner AXPress"}, 0.15},
        // AXOpen answered with attributeUnsupported counts as performed.
        {"opener", "left", 1, {"action accessibility 42/opener AXOpen error -25205"}, 0.15},
        // No accessibility way: mouse events posted to the app, which performs its action.
        {"pick", "left", 1, {"mouse app moved", "mouse app leftDown", "mouse app leftUp", "action app 42/pick AXPick"}, 0.09},
    };
    for (const auto& c : cases) {
        // A new desktop for each case, because a click changes it: after the first press the
        // button's title is "pressed".
        ActionDesktop d(desktop());
        d.state();
        ToolCallResult result = clickIndex(d, c.id, c.button, c.count);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(d.trace(), c.trace) << c.id;
        EXPECT_NEAR(d.paused(), c.paused, 1e-9) << c.id;
    }
}

TEST(ClickAction, AWindowWithNothingToPressIsActivated) {
    // The only child is a text without actions that is not marked clickable, so a click on the
    // window finds nothing to press inside it.
    ActionDesktop d(raisableWindow(testing::oneWindowDesktop(R"({"role": "AXStaticText", "value": "Hello", "frame": [110, 110, 80, 20]})")));
    d.state();
    clickIndex(d, "win");
    // Raising the window is enough for success: both attributes are refused with -25205 and the
    // click still raises no error.
    EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/win AXRaise", "setAttribute accessibility 42/win AXMain=true error -25205",
                                "setAttribute accessibility 42/win AXFocused=true error -25205"}));
    d.mark();
    // A right click has no activation.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "win", "right"); }).substr(0, 30), "click could not be handled thr");
}

TEST(ClickAction, AutomaticFallbackUsesTheGlobalPointerOnlyWithTheSwitch) {
    // The switch is given as " Yes ", so surrounding spaces and capitals have to be accepted in
    // its value.
    ActionDesktop d(desktop(), testing::settingsWith({{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", " Yes "},
                                                      {"TACTORY_DEBUG_INPUT_FALLBACKS", "1"}}));
    d.state();
    ::testing::internal::CaptureStderr();
    clickIndex(d, "pick");
    std::string lines = ::testing::internal::GetCapturedStderr();
    // With the switch on, the click goes straight to the global pointer and no events are posted
    // to the app. The window is raised first, since a real pointer hits whatever is on top at that
    // place.
    EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/win AXRaise", "mouse global moved", "mouse global leftDown",
                                "mouse global leftUp", "action global 42/pick AXPick"}));
    // The same click posted to the app pauses for 0.09 in all. The global route adds 0.12.
    EXPECT_NEAR(d.paused(), 0.12 + 0.09, 1e-9);
    std::string index = d.index("pick");
    // Frames in decision lines are relative to the window: the element at (110, 140) in a window
    // at (100, 100) is logged as x=10 y=40.
    EXPECT_NE(lines.find("[tactory] click decision record=index=" + index +
                         " role=AXStaticText synthetic=false actions=[AXPick] frame=x=10 y=40 w=80 h=20 "
                         "preferContainingWebRowAXClick=false\n"),
              std::string::npos)
        << lines;
    // The use of the real pointer gets a line of its own that names the tool, the app and the
    // target.
    EXPECT_NE(lines.find("[tactory] global pointer fallback tool=click app=sample.app target=element_index=" + index + "\n"),
              std::string::npos)
        << lines;
}

TEST(ClickAction, DecisionLinesNameTheHandlerOnlyWhenDebugging) {
    ActionDesktop d(desktop());
    d.state();
    std::string index = d.index("wrap");
    {
        // New settings apply to the next click of an existing service, so one desktop serves both
        // the logging and the silent half of this test.
        d.service().setSettings(testing::settingsWith({{"TACTORY_DEBUG_INPUT_FALLBACKS", "on"}}));
        ::testing::internal::CaptureStderr();
        clickIndex(d, "wrap");
        // The group has no actions, so a second line names the button that took the click. That
        // button is logged with index -1, and its frame (120, 325) becomes x=20 y=225 relative to
        // the window.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[tactory] click decision record=index=" + index +
                      " role=AXGroup synthetic=false actions=[] frame=x=10 y=220 w=200 h=40 preferContainingWebRowAXClick=false\n"
                      "[tactory] click decision handled by descendant index=-1 role=AXButton synthetic=false "
                      "actions=[AXPress] frame=x=20 y=225 w=60 h=30\n");
        d.service().setSettings(testing::settingsWith());
    }
    ::testing::internal::CaptureStderr();
    clickIndex(d, "press");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ClickAction, ChosenMethods) {
    {
        ActionDesktop d(desktop());
        d.state();
        // The element offers only AXPick, which this method does not use. It has to refuse, naming
        // the element, and must not fall back to mouse events, as the next check confirms.
        EXPECT_EQ(errorOf([&] { clickIndex(d, "pick", "left", 1, ClickMethod::accessibility); }),
                  "click_method 'accessibility' could not click element_index=" + d.index("pick"));
        EXPECT_TRUE(d.events("mouse").empty());
    }
    {
        // app_post never tries accessibility: the press comes from the posted click.
        ActionDesktop d(desktop(), testing::settingsWith({{"TACTORY_DEBUG_INPUT_FALLBACKS", "1"}}));
        d.state();
        ::testing::internal::CaptureStderr();
        clickIndex(d, "press", "left", 1, ClickMethod::appPost);
        // The line gives both the requested method and the route that carried it out, and these
        // have different names: app_post and pid_post.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[tactory] click decision requested=app_post executed=pid_post target=element_index=" + d.index("press") + "\n");
        EXPECT_EQ(d.trace(), (Trace{"mouse app moved", "mouse app leftDown", "mouse app leftUp", "action app 42/press AXPress"}));
    }
    {
        // The chosen global method needs the switch as well; Refusals checks the error without it.
        // The button could be pressed through accessibility, but the trace shows that this is not
        // tried.
        ActionDesktop d(desktop(), testing::settingsWith({{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "1"}}));
        d.state();
        clickIndex(d, "press", "left", 1, ClickMethod::global);
        EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/win AXRaise", "mouse global moved", "mouse global leftDown",
                                    "mouse global leftUp", "action global 42/press AXPress"}));
    }
    {
        ActionDesktop d(desktop());
        d.state();
        clickIndex(d, "press", "left", 1, ClickMethod::skyClick);
        // This method sends its own kind of event, five for a single click, and the app answers
        // them with one press over the app route.
        EXPECT_EQ(d.events("privateMouse").size(), 5u);
        EXPECT_EQ(d.events("eventRecord").size(), 0u);  // the app is frontmost
        auto actions = d.events("action");
        // An assertion and not an expectation, because the next lines read the first entry and
        // would be invalid on an empty list.
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0]["route"], "app");
        EXPECT_EQ(actions[0]["element"], "42/press");
    }
}

// Checks the exact wording of the errors and their order. The calls before state() have no
// captured state to work on, so an error about an argument there proves that the argument is
// checked before the state is looked up.
TEST(ClickAction, Refusals) {
    const std::string global =
        "click_method 'global' requires TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 because it may move the system pointer and "
        "change foreground focus";
    const std::string fallback =
        "click could not be handled through accessibility, and global pointer fallback is disabled. Set "
        "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 to allow physical-pointer fallback for this process.";
    ActionDesktop d(desktop());
    auto& s = d.service();
    // Before any state: the method checks come first, and an element index is refused.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{1.0, 2.0}, 1, "left", ClickMethod::global}); }), global);
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{1.0, 2.0}, 1, "left", ClickMethod::accessibility}); }),
              "click_method 'accessibility' requires element_index");
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, 1, "right", ClickMethod::skyClick}); }),
              "click_method 'sky_click' only supports mouse_button 'left'");
    // " LEFT " passes the button check after trimming and lowering its case, so the error is about
    // the count of 3.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, 3, " LEFT ", ClickMethod::skyClick}); }),
              "click_method 'sky_click' supports click_count 1 or 2");
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, 1, "primary", ClickMethod::automatic}); }),
              "invalidArguments(\"Unsupported mouse_button 'primary'. Expected one of: left, right, middle\")");
    // The count is far beyond 32 bits, so it has to be compared at full width; narrowing it first
    // could bring it into the accepted range.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, 1000000000000, "left", ClickMethod::automatic}); }),
              "invalidArguments(\"click_count must be at most 100\")");
    // The lower bound is checked for indexes and points alike. INT64_MIN is included because it
    // has no positive counterpart, so code that negated it would overflow.
    for (int64_t count : std::initializer_list<int64_t>{0, -1, INT64_MIN}) {
        EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, count, "left", ClickMethod::automatic}); }),
                  "invalidArguments(\"click_count must be at least 1, got " + std::to_string(count) + "\")");
        EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{5.0, 5.0}, count, "left", ClickMethod::appPost}); }),
                  "invalidArguments(\"click_count must be at least 1, got " + std::to_string(count) + "\")");
    }
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{std::nan(""), 2.0}, 1, "left", ClickMethod::automatic}); }),
              "invalidArguments(\"x and y must be finite numbers\")");
    // An index has a meaning only in a state the caller has seen, so none is captured on the fly.
    // A click by coordinates does capture one, as ByCoordinatesTriesTheElementsAtThePoint shows.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"1"}, 1, "left", ClickMethod::automatic}); }),
              "element_index refers to a state of App that this session has not received. Call get_app_state for App "
              "first, then use the element indexes it shows.");
    // None of the refused clicks may have captured a state or sent an event to the desktop.
    EXPECT_EQ(s.storedSnapshot("app"), nullptr);
    EXPECT_TRUE(d.sim().events().empty());

    d.state();
    EXPECT_EQ(errorOf([&] { s.click({"App", std::nullopt, 1, "left", ClickMethod::automatic}); }),
              "invalidArguments(\"click requires either element_index or x/y\")");
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickElement{"99"}, 1, "left", ClickMethod::automatic}); }),
              "invalidArguments(\"unknown element_index '99'\")");
    // The button offers AXPress but has no frame, and here that is refused. Menu items without a
    // frame are treated differently, as
    // AnItemOfAMenuListedWithoutItsPopupIsPressedThroughAccessibility shows.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "floating"); }), "element " + d.index("floating") + " has no clickable frame");
    // An action that fails with apiDisabled ends the click with that error instead of moving on to
    // mouse events. The -25205 of the "opener" case, by contrast, counts as performed.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "broken"); }), "AXUIElementPerformAction(AXPress) failed with -25211");
    // A middle click has no accessibility way, and nothing in the app reacts to a posted one.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "press", "Middle"); }), fallback);
    // Nothing at the point reacts either.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{700.0, 500.0}, 1, "left", ClickMethod::automatic}); }), fallback);
    // The message gives screen coordinates: (700, 500) in the screenshot plus the window's origin
    // (100, 100) is (800, 600). A click posted by choice gets this message, while the automatic
    // method names the disabled fallback.
    EXPECT_EQ(errorOf([&] { s.click({"App", ClickPoint{700.0, 500.0}, 1, "left", ClickMethod::appPost}); }),
              "The click at (800, 600) reached the app, but nothing there reacted to it.");
}

TEST(ClickAction, ByCoordinatesTriesTheElementsAtThePoint) {
    ActionDesktop d(desktop());
    d.state();
    // (20, 20) in the screenshot is inside the button: pressed through accessibility, no events.
    d.service().click({"App", ClickPoint{20.0, 20.0}, 1, "left", ClickMethod::automatic});
    // The point is (120, 120) on the screen, inside the button that spans 110 to 190 across and
    // 110 to 130 down.
    EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/press AXPress"}));
    // After mark() the trace holds only later events, so the next comparison covers the next click
    // alone.
    d.mark();
    // An element index wins over coordinates.
    d.service().click(readClickArguments(
        {{"app", "App"}, {"element_index", d.index("menu")}, {"x", 20.0}, {"y", 20.0}, {"mouse_button", "right"}}));
    EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/menu AXShowMenu"}));
    d.mark();
    // Coordinates keep working without a state: one is taken first.
    ActionDesktop fresh(desktop());
    // (20, 50) is (120, 150) on the screen, inside the text at (110, 140). That text has no
    // accessibility way, so mouse events are posted even though the click was given by point.
    fresh.service().click({"App", ClickPoint{20.0, 50.0}, 1, "left", ClickMethod::automatic});
    EXPECT_EQ(fresh.trace(), (Trace{"mouse app moved", "mouse app leftDown", "mouse app leftUp", "action app 42/pick AXPick"}));
}

TEST(ClickAction, AStoredStateOfAProcessThatEndedOrWasReplacedIsNotActedOn) {
    ActionDesktop d(desktop());
    d.state();
    std::string index = d.index("press");
    // The pid stays 42 but the start time changes, as when the system gives an old number to a new
    // process. A comparison of pids alone would not notice it.
    d.sim().desktop().apps[0].info.processStartTime = 77;
    EXPECT_EQ(errorOf([&] { clickIndex(d, "press"); }),
              "Process 42 is no longer the App whose state was captured. Call get_app_state to capture it again.");
    // A point is refused as well: the stored state is not quietly replaced by one of the new
    // process.
    EXPECT_EQ(errorOf([&] { d.service().click({"App", ClickPoint{20.0, 20.0}, 1, "left", ClickMethod::automatic}); }),
              "Process 42 is no longer the App whose state was captured. Call get_app_state to capture it again.");
    // An ended process gets a different message from a replaced one. The index was read earlier,
    // so this call passes it directly.
    d.sim().desktop().apps[0].running = false;
    EXPECT_EQ(errorOf([&] { d.service().click({"App", ClickElement{index}, 1, "left", ClickMethod::automatic}); }),
              "App (process 42) is no longer running. Call get_app_state to capture it again.");
    // None of the three refused clicks may have performed an action.
    EXPECT_TRUE(d.events("action").empty());
}

TEST(ClickAction, AClickThatHappenedIsReportedEvenWhenTheNewStateCannotBeRead) {
    // The reason reads as a sentence of its own, whether or not it ends in a full stop.
    struct Case {
        const char* reason;
        const char* expected;
    };
    const Case cases[] = {
        {"The window went away.",
         "The click action was carried out, but the app's new state could not be read: The window went away. Call "
         "get_app_state before acting on this app again."},
        {"Apple event error -10005: cgWindowNotFound",
         "The click action was carried out, but the app's new state could not be read: Apple event error -10005: "
         "cgWindowNotFound. Call get_app_state before acting on this app again."},
        {"", "The click action was carried out, but the app's new state could not be read. Call get_app_state before "
             "acting on this app again."},
    };
    for (const Case& c : cases) {
        testing::ScopedSimDesktop desktopScope(desktop());
        // Counts the states built. The first belongs to getAppState and has to succeed, because a
        // click by index needs a stored state. The second is the one taken after the click, and it
        // fails with the reason under test.
        int builds = 0;
        // The service takes its state builder as an argument, so the failure can be placed exactly
        // between the click and its report. The lambda refers to `builds` and `desktopScope`, so
        // both have to outlive the service.
        ComputerUseService service(desktopScope.platform(), [&](const RunningAppDescriptor& app, const SnapshotRequest& request) {
            if (++builds > 1) throw ComputerUseError::stateUnavailable(c.reason);
            return SnapshotBuilder::build(desktopScope.platform(), app, request);
        });
        service.getAppState({"App", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        ToolCallResult result = service.click({"App", ClickElement{"1"}, 1, "left", ClickMethod::automatic});
        // The click has already happened, so this is not an error: a caller told that it failed
        // might click again.
        EXPECT_FALSE(result.isError) << c.reason;
        // A reason ending in a full stop does not get a second one, a reason without it gets one,
        // and an empty reason drops the colon too.
        EXPECT_EQ(result.primaryText(), c.expected);
    }
}

TEST(ClickAction, TheGlobalSwitchComesFromTheServiceSettingsNotTheProcess) {
    // The app agent runs each forwarded request under that request's settings: the agent's own
    // environment must not switch the real pointer on, and a request may switch it on for itself.
    ScopedEnvironment allow("TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "1");
    // The environment says yes but the service's settings do not, so the click has to stay on the
    // app route.
    ActionDesktop refused(desktop());
    refused.state();
    clickIndex(refused, "pick");
    for (const auto& line : refused.trace()) EXPECT_EQ(line.find(" global "), std::string::npos) << line;

    ActionDesktop allowed(desktop());
    allowed.service().setSettings(testing::settingsWith({{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "yes"}}));
    // The reverse: the environment now says no while the settings say yes. The guards are undone
    // in reverse order, first back to "1" and then to the value before the test.
    ScopedEnvironment forbid("TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "0");
    allowed.state();
    clickIndex(allowed, "pick");
    EXPECT_EQ(allowed.trace(), (Trace{"action accessibility 42/win AXRaise", "mouse global moved", "mouse global leftDown",
                                      "mouse global leftUp", "action global 42/pick AXPick"}));
}

TEST(ClickAction, AnElementClickPressesOnlyWhatTheStateShows) {
    // A folded row shows its texts as lines: the button inside it is not in the state, and a click on
    // the table, the row or the window must not press it.
    const std::string table = R"(
      {"id": "table", "role": "AXTable", "frame": [110, 110, 400, 200], "children": [
        {"id": "row", "role": "AXRow", "selected": false, "frame": [110, 110, 400, 24], "children": [
          {"id": "cell", "role": "AXCell", "frame": [110, 110, 200, 24], "children": [
            {"role": "AXStaticText", "value": "Report.txt", "frame": [112, 112, 100, 20]}]},
          {"id": "delete", "role": "AXButton", "title": "Delete", "frame": [320, 112, 60, 20],
           "actions": {"AXPress": {"set": "AXTitle", "to": "deleted"}}}]}]})";
    const std::string box = R"(,
      {"id": "box", "role": "AXGroup", "description": "Box", "frame": [110, 400, 300, 60], "children": [
        {"id": "shown", "role": "AXButton", "title": "Shown", "frame": [120, 410, 60, 20], "actions": ["AXPress"]}]})";
    struct Case {
        std::string id;
        Trace trace;
        // Adds a second group whose button is in the state, so one table covers both what must be
        // left alone and what must still be pressed.
        bool withBox = false;
    };
    const Case cases[] = {
        {"table", {}},
        {"row", {}},
        {"win", {"action accessibility 42/win AXRaise", "setAttribute accessibility 42/win AXMain=true error -25205",
                 "setAttribute accessibility 42/win AXFocused=true error -25205"}},
        // A descendant the state shows is still pressed in its container's place.
        {"box", {"action accessibility 42/shown AXPress"}, true},
    };
    for (const auto& c : cases) {
        ActionDesktop d(raisableWindow(testing::oneWindowDesktop(table + (c.withBox ? box : ""))));
        std::string text = d.state().primaryText().value_or("");
        // The premise of the test: if the state did show the button, a press would be allowed and
        // the cases below would prove nothing.
        ASSERT_EQ(text.find("Delete"), std::string::npos) << text;
        // "-1" stands for an element that the state gave no index. Clicking it would be refused as
        // unknown, and an empty trace would then look like success.
        ASSERT_NE(d.index(c.id), "-1") << c.id << "\n" << text;
        // A click that finds nothing to act on may end in a refusal. That is acceptable here,
        // since the test is only about what was pressed on the way.
        try {
            clickIndex(d, c.id);
        } catch (const ComputerUseError&) {
        }
        Trace actions;
        for (const auto& line : d.trace()) {
            // Posted mouse events are left out because they may be tried. An action they set off
            // in the app is traced as "action app" and is kept, so a press of the hidden button
            // would still show.
            if (line.rfind("mouse", 0) != 0) actions.push_back(line);
        }
        EXPECT_EQ(actions, c.trace) << c.id;
    }
}

// Each click is expected to leave exactly one kind of call: setting AXSelected for a choice or
// AXPress for an activation. "tab2" and "cell" offer both, so their cases show which one wins.
TEST(ClickAction, APageTabOrATableCellIsChosenNotActivated) {
    // A tab's press does nothing, a cell's press is its row's activation (a double click): a single
    // click chooses them in their container instead.
    const std::string chosen = R"(
      {"id": "tabs", "role": "AXTabGroup", "frame": [110, 110, 300, 30], "children": [
        {"id": "tab1", "role": "AXRadioButton", "title": "One", "frame": [110, 110, 100, 30], "value": 1, "settable": ["AXSelected"]},
        {"id": "tab2", "role": "AXRadioButton", "title": "Two", "frame": [210, 110, 100, 30], "value": 0, "settable": ["AXSelected"],
         "actions": ["AXPress"]}]},
      {"id": "grid", "role": "AXTable", "frame": [110, 200, 300, 100], "children": [
        {"id": "cell", "role": "AXCell", "title": "Andrea", "frame": [110, 200, 150, 24], "settable": ["AXSelected"],
         "actions": ["AXPress"]},
        {"id": "fixed", "role": "AXCell", "title": "Fixed", "frame": [260, 200, 150, 24], "actions": ["AXPress"]}]},
      {"id": "radio", "role": "AXRadioButton", "title": "Plain", "frame": [110, 400, 100, 20], "settable": ["AXSelected"],
       "actions": ["AXPress"]})";
    struct Case {
        std::string id;
        // Part of the decision and not just a repeat count: the same cell is selected with 1 and
        // pressed twice with 2.
        int64_t count;
        Trace trace;
    };
    const Case cases[] = {
        {"tab2", 1, {"setAttribute accessibility 42/tab2 AXSelected=true"}},
        {"cell", 1, {"setAttribute accessibility 42/cell AXSelected=true"}},
        // A double click asks for the activation.
        {"cell", 2, {"action accessibility 42/cell AXPress", "action accessibility 42/cell AXPress"}},
        // A cell its table cannot choose keeps its press; a radio button outside a tab group too.
        {"fixed", 1, {"action accessibility 42/fixed AXPress"}},
        {"radio", 1, {"action accessibility 42/radio AXPress"}},
    };
    for (const auto& c : cases) {
        // Selecting a tab or a cell changes the desktop, so no case starts from the result of
        // another.
        ActionDesktop d(testing::oneWindowDesktop(chosen));
        d.state();
        EXPECT_FALSE(clickIndex(d, c.id, "left", c.count).isError);
        EXPECT_EQ(d.trace(), c.trace) << c.id << " " << c.count;
    }
}

TEST(ClickAction, AnItemOfAMenuListedWithoutItsPopupIsPressedThroughAccessibility) {
    // The menu is held open without a popup: its items have no frame on screen.
    ActionDesktop d(testing::oneWindowDesktop("", R"("menuBar": {"children": [
      {"id": "file", "role": "AXMenuBarItem", "title": "File", "frame": [0, 0, 40, 20], "attributes": {"AXSelected": true},
       "children": [{"role": "AXMenu", "children": [
         {"id": "open", "role": "AXMenuItem", "title": "Open", "actions": ["AXPress"]},
         {"id": "label", "role": "AXMenuItem", "title": "Label"}]}]}]})"));
    d.state();
    // The item has AXPress, which needs no position, so the missing frame does not matter.
    EXPECT_FALSE(clickIndex(d, "open").isError);
    EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/open AXPress"}));
    d.mark();
    // Without an action to perform there is still no point to click.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "label"); }), "element " + d.index("label") + " has no clickable frame");
    // The item that was just pressed is refused by this method, because posted events need a point
    // and it has none.
    EXPECT_EQ(errorOf([&] { clickIndex(d, "open", "left", 1, ClickMethod::appPost); }),
              "element " + d.index("open") + " has no clickable frame");
    // Covers the press and both refusals: no event went to a made-up position.
    EXPECT_TRUE(d.events("mouse").empty());
}

TEST(ClickAction, RepeatedPostedClicksThatTheAppStopsTakingAreReported) {
    // The first click hides the element: nothing takes the second one.
    ActionDesktop d(testing::oneWindowDesktop(R"(
      {"id": "once", "role": "AXStaticText", "value": "Once", "frame": [110, 110, 80, 20], "clickable": true,
       "actions": {"AXPick": [{"set": "AXValue", "to": "gone"}, {"hide": ""}]}})"));
    d.state();
    // Three clicks are asked for and the first one takes effect, so this is a success with a note
    // and not an error.
    ToolCallResult result = clickIndex(d, "once", "left", 3);
    EXPECT_FALSE(result.isError);
    // The note is read from the second item below, so its presence is asserted first.
    ASSERT_GE(result.content.size(), 2u);
    // The point is the middle of the element: 110 + 80 / 2 = 150 and 110 + 20 / 2 = 120.
    EXPECT_EQ(result.content[1].dictionary.value("text", ""),
              "Only 1 of 3 clicks took effect: nothing at (150, 120) reacted to click 2, so no further clicks were sent.");
    // A posted click is three events: moved, leftDown and leftUp. Two clicks make six, so the
    // third was never sent.
    EXPECT_EQ(d.events("mouse").size(), 6u);
    // A single click that nothing takes is still a failure, and a whole double click carries no note.
    EXPECT_EQ(errorOf([&] { d.service().click({"App", ClickPoint{50.0, 20.0}, 1, "left", ClickMethod::appPost}); }),
              "The click at (150, 120) reached the app, but nothing there reacted to it.");
    ActionDesktop whole(desktop());
    whole.state();
    // The count of content items shows that no note was added when both clicks were taken.
    EXPECT_EQ(clickIndex(whole, "pick", "left", 2).content.size(), 2u);
}

TEST(ClickAction, TheStateAfterAClickIsNeverAnotherProcesss) {
    // The app quits on the click; another instance of it keeps running.
    const std::string two = R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
        "apps": [
          {"pid": 42, "name": "App", "bundleIdentifier": "sample.app", "windows": [{"id": "win", "number": 1, "title": "W",
            "frame": [100, 100, 800, 600], "children": [
              {"id": "quit", "role": "AXButton", "title": "Quit", "frame": [110, 110, 80, 20],
               "actions": {"AXPress": {"quit": true}}}]}]},
          {"pid": 43, "name": "App", "bundleIdentifier": "sample.app", "windows": [{"id": "other", "number": 2, "title": "Other",
            "frame": [300, 300, 400, 300], "children": [
              {"role": "AXStaticText", "value": "Another instance", "frame": [310, 310, 200, 20]}]}]}]})";
    // Both processes have the same name and bundle identifier, so looking up "App" again after the
    // click would find process 43 and return its window as the result.
    ActionDesktop d(two);
    d.state();
    // The press quits process 42 before the new state is read. The answer has to say so instead of
    // showing the other instance.
    ToolCallResult result = clickIndex(d, "quit");
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.primaryText(),
              "The click action was carried out, but the app's new state could not be read: App (process 42) is no longer "
              "running. Call get_app_state before acting on this app again.");
    // The stored state still belongs to process 42, so a later click by index cannot land in
    // process 43 by accident.
    EXPECT_EQ(d.service().storedSnapshot("app")->app.pid, 42);
}

}  // namespace
}  // namespace tactory
