// scroll, drag, set_value and perform_secondary_action over a small simulated desktop: the paths
// each takes, what reached the app, the pauses and the refusals.

#include <gtest/gtest.h>

#include "ActionTestDesktop.h"
#include "ActionToolHelpers.h"
#include "SimDesktop.h"

namespace tactory {
namespace {

using testing::ActionDesktop;
using testing::errorOf;
using testing::ScopedEnvironment;
using Trace = std::vector<std::string>;

// Frames are [x, y, width, height] in the coordinates the posted events report. "pages" has page
// actions for up and down but none for left or right, "wheel" scrolls without page actions,
// "stuck" offers one that fails, and "still" does not scroll. "label" holds a value that is not
// settable, while "locked" is settable but fails on the write. The two raw names of "twins" differ
// just in their Target line.
const std::string children = R"json(
  {"id": "pages", "role": "AXScrollArea", "frame": [110, 110, 300, 200], "scrollable": true,
   "actions": {"AXScrollDownByPage": {"set": "AXDescription", "to": "scrolled"}, "AXScrollUpByPage": null}},
  {"id": "wheel", "role": "AXScrollArea", "frame": [420, 110, 300, 200], "scrollable": true},
  {"id": "still", "role": "AXGroup", "description": "Still", "frame": [110, 400, 100, 50]},
  {"id": "stuck", "role": "AXScrollArea", "frame": [300, 400, 100, 50], "scrollable": true, "actions": ["AXScrollDownByPage"],
   "errors": {"action": {"AXScrollDownByPage": "cannotComplete"}}},
  {"id": "field", "role": "AXTextField", "value": "old", "frame": [110, 500, 200, 20], "settable": ["AXValue"]},
  {"id": "label", "role": "AXStaticText", "value": "Label", "frame": [320, 500, 100, 20]},
  {"id": "locked", "role": "AXTextField", "value": "x", "frame": [430, 500, 100, 20], "settable": ["AXValue"],
   "errors": {"write": {"AXValue": "apiDisabled"}}},
  {"id": "stepper", "role": "AXIncrementor", "title": "Count", "frame": [600, 500, 80, 20],
   "actions": {"AXIncrement": {"set": "AXValue", "to": 2}, "AXShowMenu": null, "AXPress": null}},
  {"id": "twins", "role": "AXButton", "title": "Twins", "frame": [600, 530, 80, 20],
   "actions": ["Name: Archive\nTarget: 0x0\nSelector: (null)", "Name: Archive\nTarget: 0x1\nSelector: (null)"]}
)json";

std::string desktop() { return testing::oneWindowDesktop(children); }

// With a whole page count and a matching page action, scroll performs that action once per page
// and pauses 0.05 s each time, so 2 pages give two actions and 0.1 s. A fraction, or a direction
// or element without a page action, gives one wheel event and one 0.1 s pause.
TEST(ScrollAction, WholePagesUseThePageActionsAndFractionsOneWheelEvent) {
    struct Case {
        std::string id, direction;
        double pages;
        Trace trace;
        double paused;
    };
    // In the "stuck" row the pause is the wheel event's own 0.1 s: the failed page action stays in
    // the trace but adds no pause. "DOWN" shows that the direction is matched without regard to
    // case.
    const Case cases[] = {
        {"pages", "DOWN", 2, {"action accessibility 42/pages AXScrollDownByPage", "action accessibility 42/pages AXScrollDownByPage"}, 0.1},
        // Within a millionth of a whole number (0 here) counts as whole, at least one page.
        {"pages", "down", 0.0000005, {"action accessibility 42/pages AXScrollDownByPage"}, 0.05},
        {"pages", "down", 2.5, {"scroll app"}, 0.1},
        {"pages", "left", 1, {"scroll app"}, 0.1},
        {"wheel", "up", 1, {"scroll app"}, 0.1},
        // A page action the app refuses falls through to the wheel event.
        {"stuck", "down", 1, {"action accessibility 42/stuck AXScrollDownByPage error -25204", "scroll app"}, 0.1},
    };
    for (const auto& c : cases) {
        ActionDesktop d(desktop());
        // The state is taken first because the element index passed to scroll refers to it. A new
        // desktop per case starts the trace and the pause total afresh.
        d.state();
        ToolCallResult result = d.service().scroll({"App", c.direction, d.index(c.id), c.pages});
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(d.trace(), c.trace) << c.id << " " << c.pages;
        EXPECT_NEAR(d.paused(), c.paused, 1e-9) << c.id << " " << c.pages;
    }
    ActionDesktop d(desktop());
    d.state();
    d.service().scroll({"App", "down", d.index("pages"), 2.5});
    auto scroll = d.events("scroll").at(0);
    // A page is 12 wheel units and down is negative, so 2.5 pages give -30. The event lands at the
    // centre of the element: x = 110 + 300 / 2 = 260.
    EXPECT_EQ(scroll["deltaY"], -30);
    EXPECT_EQ(scroll["x"], 260.0);
    EXPECT_EQ(scroll["pid"], 42);
}

// By default the "wheel" element gets an event posted to the app; with the switch on, the event
// takes the global route. That route brings the app forward first, which adds 0.25 s to the wheel
// event's 0.1 s.
TEST(ScrollAction, GlobalPathWithTheSwitch) {
    ActionDesktop d(desktop(), testing::settingsWith({{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "true"}}));
    d.state();
    d.service().scroll({"App", "right", d.index("wheel"), 1});
    auto scroll = d.events("scroll").at(0);
    EXPECT_EQ(scroll["route"], "global");
    // One page to the right has the same size and sign as one page down.
    EXPECT_EQ(scroll["deltaX"], -12);
    // No window to raise through accessibility: the app is activated, 0.25 s.
    EXPECT_EQ(d.events("activate").size(), 1u);
    EXPECT_NEAR(d.paused(), 0.25 + 0.1, 1e-9);
}

// The argument checks come before any capture: the first calls name element "1" without a state
// taken beforehand, fail on their arguments alone and leave no stored snapshot.
TEST(ScrollAction, Refusals) {
    ActionDesktop d(desktop());
    auto& s = d.service();
    // Case is folded but spaces are not trimmed, so the trailing space makes the direction
    // invalid. The message repeats it as given.
    EXPECT_EQ(errorOf([&] { s.scroll({"App", "Down ", "1", 1}); }), "Invalid scroll direction: Down ");
    // Infinity and NaN must be refused explicitly, since a plain "pages <= 0" test would let both
    // through.
    for (double pages : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(errorOf([&] { s.scroll({"App", "down", "1", pages}); }), "pages must be > 0");
    }
    // 1e300 is finite and positive, so it passes the check above and is stopped by the upper limit
    // instead.
    EXPECT_EQ(errorOf([&] { s.scroll({"App", "down", "1", 1e300}); }), "invalidArguments(\"pages must be at most 100\")");
    EXPECT_EQ(s.storedSnapshot("app"), nullptr);
    d.state();
    // This refusal comes after the event was posted: "still" is not scrollable, nothing changes,
    // and the call reports that rather than success.
    EXPECT_EQ(errorOf([&] { s.scroll({"App", "down", d.index("still"), 1}); }),
              "The scroll event reached App, but nothing at element " + d.index("still") + " scrolled.");
}

// Drag points are relative to the window, whose origin is (100, 100), so x 10 and 110 reach the
// app as 110 and 210.
TEST(DragAction, PostsToTheAppAndSaysWhichPathCarriedIt) {
    ActionDesktop d(desktop());
    d.state();
    ToolCallResult result = d.service().drag({"App", {10, 10}, {110, 10}});
    auto mouse = d.events("mouse");
    ASSERT_EQ(mouse.size(), 13u);
    EXPECT_EQ(mouse.front()["x"], 110.0);
    EXPECT_EQ(mouse.back()["x"], 210.0);
    for (const auto& event : mouse) EXPECT_EQ(event["route"], "app");
    // The order is state text, delivery note, image. Just the start of the note is compared,
    // enough to tell the two paths apart.
    ASSERT_EQ(result.content.size(), 3u);
    EXPECT_EQ(result.content[1].dictionary["text"].get<std::string>().substr(0, 32), "Drag delivered via app_post: mou");
    EXPECT_EQ(result.content[2].dictionary["type"], "image");

    d.service().setSettings(testing::settingsWith({{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "1"}}));
    // Without this mark the first drag's 13 events would be counted together with the 28 of the
    // global path.
    d.mark();
    ToolCallResult global = d.service().drag({"App", {10, 10}, {110, 10}});
    EXPECT_EQ(d.events("mouse").size(), 28u);
    EXPECT_EQ(global.content[1].dictionary["text"].get<std::string>().substr(0, 40), "Drag delivered via global pointer path: ");
    EXPECT_EQ(errorOf([&] { d.service().drag({"App", {std::nan(""), 1}, {2, 3}}); }),
              "invalidArguments(\"from_x, from_y, to_x and to_y must be finite numbers\")");
}

// With no image in the result the note is appended last and the state text keeps position 0. The
// drag test above covers the other case, with the note at 1 and the image at 2.
TEST(DragAction, TheNoteGoesBeforeTheImageOrAtTheEnd) {
    ToolCallResult textOnly = ToolCallResult::text("state");
    auto noted = appendingDragDeliveryNote(textOnly, DragDeliveryPath::appPost, PlatformTexts());
    ASSERT_EQ(noted.content.size(), 2u);
    EXPECT_EQ(noted.content[0].dictionary["text"], "state");
}

TEST(SetValueAction, WritesTheValueAsAString) {
    ActionDesktop d(desktop());
    d.state();
    d.service().setValue({"App", d.index("field"), "new"});
    EXPECT_EQ(d.trace(), (Trace{"setAttribute accessibility 42/field AXValue=\"new\""}));
    EXPECT_NEAR(d.paused(), 0.1, 1e-9);
    // "label" has a value that is not settable and "still" has no value at all; both end in the
    // same refusal.
    EXPECT_EQ(errorOf([&] { d.service().setValue({"App", d.index("label"), "x"}); }),
              "Cannot set a value for an element that is not settable");
    EXPECT_EQ(errorOf([&] { d.service().setValue({"App", d.index("still"), "x"}); }),
              "Cannot set a value for an element that is not settable");
    // The settable check passes here and the write itself fails, so the error names the write
    // call.
    EXPECT_EQ(errorOf([&] { d.service().setValue({"App", d.index("locked"), "x"}); }), "AXUIElementSetAttributeValue failed with -25211");
    // A hung app fails one step earlier, at the question whether the value is settable.
    d.sim().desktop().apps[0].hung = true;
    EXPECT_EQ(errorOf([&] { d.service().setValue({"App", d.index("field"), "x"}); }),
              "AXUIElementIsAttributeSettable(AXValue) failed with -25204");
}

// The value is read back: an element that did not change fails, one that cut or adjusted the
// value says so, a write that timed out may still land and is not repeated.
TEST(SetValueAction, ReadsTheValueBack) {
    // An empty error means the call must succeed; an empty note means the answer must carry no
    // remark about the element.
    struct Case {
        std::string element, value, error, note;
    };
    // The slider already holds 5, so an unchanged value is no failure when it equals the request,
    // and the number 5 matches the text "5". With a limit of 3, "abcdef" is cut to "abc": 3 of 6
    // characters kept, 3 cut.
    const Case cases[] = {
        {R"("role": "AXTextField", "value": "old", "settable": ["AXValue"])", "new", "", ""},
        {R"("role": "AXSlider", "value": 5, "settable": ["AXValue"])", "5", "", ""},
        {R"("role": "AXTextField", "value": "old", "settable": ["AXValue"], "ignoresWrites": true)", "new",
         "The app answered that it took the value, but the element did not change: it still reads its old value.", ""},
        {R"("role": "AXTextField", "value": "", "settable": ["AXValue"], "textLimit": 3)", "abcdef", "",
         "The element holds only 3 of the 6 characters it was given: the last 3 were cut (the app limits its length)."},
        {R"("role": "AXTextField", "value": "old", "settable": ["AXValue"], "errors": {"write": {"AXValue": "cannotComplete"}})", "new",
         "Setting the value timed out (AXUIElementSetAttributeValue failed with -25204) and it may still land, so it was not "
         "set again. Call get_app_state to see the element's value.", ""},
    };
    for (const auto& c : cases) {
        ActionDesktop d(testing::oneWindowDesktop(R"({"id": "e", "frame": [110, 110, 300, 40], )" + c.element + "}"));
        d.state();
        // When the call throws, this result stays empty, so the check for an absent note still
        // holds in the failing cases.
        ToolCallResult result;
        EXPECT_EQ(errorOf([&] { result = d.service().setValue({"App", d.index("e"), c.value}); }), c.error) << c.element;
        std::string texts;
        for (const auto& item : result.content) texts += item.dictionary.value("text", "") + "|";
        if (c.note.empty()) EXPECT_EQ(texts.find("The element"), std::string::npos) << texts;
        else EXPECT_NE(texts.find(c.note), std::string::npos) << texts;
    }
}

TEST(SecondaryAction, MatchesRawAndSpokenNames) {
    // The raw name, another case, the name without its AX prefix and surrounding spaces must all
    // send the same raw AXIncrement.
    for (const char* name : {"AXIncrement", "axincrement", "increment", " Increment "}) {
        ActionDesktop d(desktop());
        d.state();
        d.service().performSecondaryAction({"App", d.index("stepper"), name});
        EXPECT_EQ(d.trace(), (Trace{"action accessibility 42/stepper AXIncrement"})) << name;
        EXPECT_NEAR(d.paused(), 0.15, 1e-9);
    }
    ActionDesktop d(desktop());
    d.state();
    // Two actions answer to "archive": the request is ambiguous.
    EXPECT_EQ(errorOf([&] { d.service().performSecondaryAction({"App", d.index("twins"), "archive"}); }),
              "archive is not a valid secondary action for " + d.index("twins"));
    // A right click's action is no secondary action of an element with a role, by its spoken name.
    EXPECT_EQ(errorOf([&] { d.service().performSecondaryAction({"App", d.index("stepper"), "show menu"}); }),
              "show menu is not a valid secondary action for " + d.index("stepper"));
    // A failed action is reported here, whereas scroll answers the same -25204 by falling back to
    // the wheel event.
    d.sim().desktop().apps[0].hung = true;
    EXPECT_EQ(errorOf([&] { d.service().performSecondaryAction({"App", d.index("stepper"), "increment"}); }),
              "AXUIElementPerformAction failed with -25204");
}

TEST(SecondaryAction, SpokenNamesOfPageAndWindowActions) {
    // The spoken form drops the AX prefix and "ByPage" and ignores case and the word "the". A
    // custom action is spoken by its Name line, but the match returns the whole raw string, Target
    // and Selector included.
    ElementRecord record;
    record.rawActions = {"AXScrollDownByPage", "AXZoomWindow", "Name: Archive\nTarget: 0x1\nSelector: archive:"};
    EXPECT_EQ(matchingAction("scroll down", record), "AXScrollDownByPage");
    EXPECT_EQ(matchingAction("Zoom the window", record), "AXZoomWindow");
    EXPECT_EQ(matchingAction("archive", record), "Name: Archive\nTarget: 0x1\nSelector: archive:");
    EXPECT_EQ(matchingAction("delete", record), std::nullopt);
    // Without a role every action counts, the right click's too.
    ElementRecord bare;
    bare.rawActions = {"AXShowMenu"};
    // An underscore in the request counts as a space between words.
    EXPECT_EQ(matchingAction("show_menu", bare), "AXShowMenu");
}

}  // namespace
}  // namespace tactory
