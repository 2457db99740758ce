// The accessibility contracts of the seam over the simulated desktop: identity, reads and their
// error codes, settable writes, actions and their effects, hit testing.

#include <gtest/gtest.h>

#include <unordered_set>

#include "SimPlatform.h"

namespace tactory {
namespace {

// Builds a new desktop on each call, so what one test writes, presses or activates doesn't reach
// the next. TACTORY_TESTS_DIR is joined to the path by literal concatenation, so the build has to
// define it as a quoted string.
std::unique_ptr<Platform> tinyDesktop() { return makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json"); }

// One app with a small tree exercising every kind of value and scripted errors.
std::unique_ptr<SimPlatform> valuesDesktop() {
    // The field is scripted so that declarations compete: AXInt has a value and a read error,
    // AXPosition is settable but has a write error, and AXConfirm has an effect and an action
    // error. The tests below rely on the error winning each time. The {"double": 2} form keeps a
    // whole number from being read as an integer, and AXNothing is declared as null so that it can
    // be told apart from an attribute that isn't declared.
    return makeSimPlatformFromText(R"({
      "apps": [{"pid": 7, "name": "Values", "focused": "field", "windows": [{
        "id": "w", "number": 70, "title": "Values", "frame": [0, 0, 300, 200],
        "children": [
          {"id": "field", "role": "AXTextField", "value": "abc", "frame": [10, 10, 100, 20], "settable": ["AXValue", "AXPosition"],
           "attributes": {
             "AXBool": true, "AXInt": 42, "AXDouble": {"double": 2}, "AXHalf": 0.5, "AXPoint": {"point": [1, 2]},
             "AXSize2": {"size": [3, 4]}, "AXRect": {"rect": [1, 2, 3, 4]}, "AXRange": {"range": [5, 6]},
             "AXURL": {"url": "https://example.com/a"}, "AXLinked": {"element": "label"},
             "AXList": [1, "two", {"element": "w"}], "AXNothing": null},
           "errors": {"read": {"AXHelp": "cannotComplete", "AXInt": -25212}, "write": {"AXPosition": -25200},
                      "action": {"AXConfirm": "cannotComplete"}},
           "actions": {"AXConfirm": {"set": "AXValue", "to": "never"}}},
          {"id": "label", "role": "AXStaticText", "value": "Label", "frame": [10, 40, 100, 20]},
          {"id": "ghost", "role": "AXButton", "hidden": true, "frame": [10, 70, 50, 20]}
        ]}]}]})");
}

// Spells out the identity as "pid/id", so element(7, "field") is "7/field". Nothing is looked up
// here: a handle to an unknown id or pid can be built freely, and the mistake shows only when a
// call on it returns invalidUIElement.
AXElement element(pid_t pid, const std::string& id) { return AXElement(std::to_string(pid) + "/" + id); }

// Reaches the same window by two routes, the window list and the focused window, and expects one
// identity. Code that keeps elements in hashed containers depends on this, since equal handles
// with different hashes would be stored twice.
TEST(SimAccessibility, HandlesToTheSameElementAreEqualAndHashAlike) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    auto app = ax.applicationElement(101);
    auto windows = ax.copyAttributeValue(app, "AXWindows");
    ASSERT_TRUE(windows.ok());
    auto focusedWindow = ax.copyAttributeValue(app, "AXFocusedWindow");
    ASSERT_TRUE(focusedWindow.ok());
    AXElement fromList = windows->elementList()->at(0);
    AXElement fromFocus = *focusedWindow->get<AXElement>();
    EXPECT_EQ(fromList, fromFocus);
    EXPECT_EQ(AXElementHash{}(fromList), AXElementHash{}(fromFocus));
    EXPECT_EQ(ax.applicationElement(101), app);
    EXPECT_EQ(*ax.processIdentifier(fromList), 101);
    // An application handle gives back its pid even for 999, while an element handle under the
    // same pid, "999/x" below, is invalidUIElement. The system-wide element stands for no single
    // process, so asking for its pid is an illegalArgument.
    EXPECT_EQ(*ax.processIdentifier(ax.applicationElement(999)), 999);
    EXPECT_EQ(ax.processIdentifier(ax.systemWideElement()).error(), AXError::illegalArgument);
    EXPECT_EQ(ax.processIdentifier(AXElement("999/x")).error(), AXError::invalidUIElement);

    auto children = ax.copyAttributeValue(fromList, "AXChildren")->elementList();
    // Stops the test here if the count is off, because the at(0) and at(1) calls below would
    // otherwise throw on a short list.
    ASSERT_EQ(children->size(), 3u);
    auto parent = ax.copyAttributeValue(children->at(0), "AXParent");
    EXPECT_EQ(*parent->get<AXElement>(), fromList);
    auto windowParent = ax.copyAttributeValue(fromList, "AXParent");
    EXPECT_EQ(*windowParent->get<AXElement>(), app);
    // The three children go in as three entries, and inserting the second one again must not add a
    // fourth. The size therefore checks both that siblings differ and that a repeated handle is
    // recognised through hash and equality together.
    std::unordered_set<AXElement, AXElementHash> set(children->begin(), children->end());
    set.insert(children->at(1));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_NE(children->at(0), children->at(1));
}

TEST(SimAccessibility, ReadsReturnEveryValueTypeAndTheScriptedErrors) {
    auto platform = valuesDesktop();
    auto& ax = platform->accessibility();
    AXElement field = element(7, "field");
    struct Case {
        const char* attribute;
        AXValue expected;
    };
    // AXPosition, AXSize, AXFrame and AXWindow aren't among the field's declared attributes. The
    // first three come from its frame [10, 10, 100, 20], split into origin (10, 10) and size 100
    // by 20, and the last from its place in the tree. Inside AXList the plain 1 is expected as a
    // 64-bit integer and the nested element as a handle.
    const Case cases[] = {
        {"AXRole", "AXTextField"},
        {"AXValue", "abc"},
        {"AXBool", true},
        {"AXInt", AXValue()},  // scripted error below
        {"AXDouble", 2.0},
        {"AXHalf", 0.5},
        {"AXPoint", Point{1, 2}},
        {"AXSize2", Size{3, 4}},
        {"AXRect", Rect{{1, 2}, {3, 4}}},
        {"AXRange", TextRange{5, 6}},
        {"AXURL", AXURL{"https://example.com/a"}},
        {"AXLinked", element(7, "label")},
        {"AXList", AXValue::List{int64_t{1}, "two", element(7, "w")}},
        {"AXPosition", Point{10, 10}},
        {"AXSize", Size{100, 20}},
        {"AXFrame", Rect{{10, 10}, {100, 20}}},
        {"AXWindow", element(7, "w")},
    };
    for (const Case& c : cases) {
        // AXInt declares 42 but its scripted read error hides that value, so it can't be compared
        // here and is checked in the error table instead.
        if (std::string(c.attribute) == "AXInt") continue;
        auto read = ax.copyAttributeValue(field, c.attribute);
        // ASSERT rather than EXPECT, so that value() on the next line is reached only after a
        // successful read.
        ASSERT_TRUE(read.ok()) << c.attribute << " " << static_cast<int>(read.error());
        EXPECT_EQ(read.value(), c.expected) << c.attribute;
    }
    // Checks the stored type apart from the value, since 2 written as {"double": 2} must not turn
    // into an integer.
    EXPECT_TRUE(ax.copyAttributeValue(field, "AXDouble")->is<double>());

    struct ErrorCase {
        AXElement element;
        const char* attribute;
        AXError error;
    };
    // Errors can be scripted by name or by number: -25212 on AXInt reads back as noValue. A
    // declared null is also noValue, whereas an undeclared attribute is attributeUnsupported. A
    // hidden element, an unknown id, an unknown pid and an identity without the "pid/id" form all
    // end as invalidUIElement, so a caller can't tell these cases apart by the code.
    const ErrorCase errors[] = {
        {field, "AXHelp", AXError::cannotComplete},
        {field, "AXInt", AXError::noValue},
        {field, "AXNothing", AXError::noValue},
        {field, "AXMissing", AXError::attributeUnsupported},
        {element(7, "ghost"), "AXRole", AXError::invalidUIElement},
        {element(7, "nobody"), "AXRole", AXError::invalidUIElement},
        {element(99, "field"), "AXRole", AXError::invalidUIElement},
        {AXElement("garbage"), "AXRole", AXError::invalidUIElement},
        {element(7, "label"), "AXParentless", AXError::attributeUnsupported},
    };
    for (const ErrorCase& c : errors) {
        auto read = ax.copyAttributeValue(c.element, c.attribute);
        EXPECT_FALSE(read.ok()) << c.element.identity() << " " << c.attribute;
        EXPECT_EQ(read.error(), c.error) << c.element.identity() << " " << c.attribute;
    }

    auto names = ax.attributeNames(field);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names->front(), "AXRole");
    // The list has to include names that the desktop text doesn't declare as attributes, such as
    // AXParent and AXWindow. AXChildren is listed too, although the field has no children.
    for (const char* name : {"AXValue", "AXList", "AXChildren", "AXParent", "AXPosition", "AXSize", "AXWindow"}) {
        EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name;
    }
}

TEST(SimAccessibility, SystemWideElementFollowsTheFrontmostAppAndItsFocus) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    auto system = ax.systemWideElement();
    auto focusedApp = ax.copyAttributeValue(system, "AXFocusedApplication");
    ASSERT_TRUE(focusedApp.ok());
    EXPECT_EQ(*focusedApp->get<AXElement>(), ax.applicationElement(101));
    EXPECT_EQ(*ax.processIdentifier(*focusedApp->get<AXElement>()), 101);
    EXPECT_EQ(*ax.copyAttributeValue(system, "AXFocusedUIElement")->get<AXElement>(), element(101, "body"));
    EXPECT_EQ(*ax.copyAttributeValue(system, "AXFocusedWindow")->get<AXElement>(), element(101, "main"));
    EXPECT_EQ(*ax.copyAttributeValue(element(101, "body"), "AXFocused"), AXValue(true));

    // Activating the other app changes what the same system-wide handle reports, with no new
    // handle needed. App 202 has no focused element, so the focused element becomes noValue rather
    // than staying on "body" of app 101.
    ASSERT_TRUE(platform->workspace().activate(202, true));
    EXPECT_EQ(*ax.copyAttributeValue(system, "AXFocusedApplication")->get<AXElement>(), ax.applicationElement(202));
    EXPECT_EQ(ax.copyAttributeValue(system, "AXFocusedUIElement").error(), AXError::noValue);

    // This desktop has no apps, only a scripted error on one attribute. The handle taken from the
    // first platform is used on this one, which works because a handle carries an identity and
    // isn't tied to the platform that made it. The other attribute shows that the error covers
    // only the name it was scripted for.
    auto scripted = makeSimPlatformFromText(R"({"systemWide": {"errors": {"read": {"AXFocusedApplication": "cannotComplete"}}}})");
    EXPECT_EQ(scripted->accessibility().copyAttributeValue(system, "AXFocusedApplication").error(), AXError::cannotComplete);
    EXPECT_EQ(scripted->accessibility().copyAttributeValue(system, "AXFocusedUIElement").error(), AXError::noValue);
}

TEST(SimAccessibility, WritesChangeOnlySettableAttributes) {
    auto platform = valuesDesktop();
    auto& ax = platform->accessibility();
    AXElement field = element(7, "field");
    // Three different answers: true, false for an attribute that exists but is read-only, and an
    // error for one that the element lacks. Dereferencing the result is only valid in the first
    // two cases.
    EXPECT_EQ(*ax.isAttributeSettable(field, "AXValue"), true);
    EXPECT_EQ(*ax.isAttributeSettable(field, "AXRole"), false);
    EXPECT_EQ(ax.isAttributeSettable(field, "AXMissing").error(), AXError::attributeUnsupported);

    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", AXValue("xyz")), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(field, "AXValue"), AXValue("xyz"));
    // A read-only attribute is refused with failure and a missing one with attributeUnsupported.
    // AXPosition passes the settable check, yet its scripted -25200 makes the write fail as well.
    EXPECT_EQ(ax.setAttributeValue(field, "AXRole", AXValue("AXButton")), AXError::failure);
    EXPECT_EQ(ax.setAttributeValue(field, "AXMissing", AXValue(1)), AXError::attributeUnsupported);
    EXPECT_EQ(ax.setAttributeValue(field, "AXPosition", AXValue(Point{50, 50})), AXError::failure);  // scripted
    // A refused write must leave no trace, so the role and the position still read as they were
    // declared.
    EXPECT_EQ(*ax.copyAttributeValue(field, "AXRole"), AXValue("AXTextField"));
    EXPECT_EQ(*ax.copyAttributeValue(field, "AXPosition"), AXValue(Point{10, 10}));
}

TEST(SimAccessibility, SelectionWritesKeepItemsAndListInStep) {
    // Starts out of step on purpose: "a" is marked as selected while the list's AXSelectedChildren
    // is empty. The first write therefore has to clear an item that the list never named.
    auto platform = makeSimPlatformFromText(R"({"apps": [{"pid": 8, "name": "List", "windows": [{"frame": [0, 0, 100, 100],
      "children": [{"id": "list", "role": "AXList", "settable": ["AXSelectedChildren"], "attributes": {"AXSelectedChildren": []},
        "children": [{"id": "a", "role": "AXStaticText", "selected": true, "settable": ["AXSelected"]},
                     {"id": "b", "role": "AXStaticText", "settable": ["AXSelected"]}]}]}]}]})");
    auto& ax = platform->accessibility();
    // Writing the list replaces the whole selection: "b" becomes selected and "a" is cleared,
    // though neither item is written directly.
    ASSERT_EQ(ax.setAttributeValue(element(8, "list"), "AXSelectedChildren", AXValue(AXValue::List{element(8, "b")})), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(element(8, "a"), "AXSelected"), AXValue(false));
    EXPECT_EQ(*ax.copyAttributeValue(element(8, "b"), "AXSelected"), AXValue(true));
    // Writing an item adds it to the selection and leaves "b" selected. The list then reads a, b,
    // which is the order of the children and not the order in which they were selected.
    ASSERT_EQ(ax.setAttributeValue(element(8, "a"), "AXSelected", AXValue(true)), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(element(8, "list"), "AXSelectedChildren"),
              AXValue(AXValue::List{element(8, "a"), element(8, "b")}));
}

TEST(SimAccessibility, ActionsRunTheirEffectsAndLaterReadsSeeThem) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    AXElement done = element(101, "done");
    AXElement save = element(101, "save");
    EXPECT_EQ(*ax.copyActionNames(done), std::vector<std::string>{"AXPress"});
    // The press toggles the value: the first one gives 1 and the second gives 0. An action that
    // the element doesn't list is actionUnsupported.
    EXPECT_EQ(ax.performAction(done, "AXPress"), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(done, "AXValue"), AXValue(1));
    EXPECT_EQ(ax.performAction(done, "AXPress"), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(done, "AXValue"), AXValue(0));
    EXPECT_EQ(ax.performAction(done, "AXShowMenu"), AXError::actionUnsupported);

    ASSERT_EQ(ax.setAttributeValue(done, "AXValue", AXValue(1)), AXError::success);
    // Writing false to AXFocused on the focused element leaves the app with no focus. This has to
    // come before the press on "save": otherwise "body" would already be focused, and the last
    // check would pass even if the press didn't move the focus.
    ASSERT_EQ(ax.setAttributeValue(element(101, "body"), "AXFocused", AXValue(false)), AXError::success);
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(101), "AXFocusedUIElement").error(), AXError::noValue);
    EXPECT_EQ(ax.performAction(save, "AXPress"), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(save, "AXTitle"), AXValue("Saved"));
    EXPECT_EQ(*ax.copyAttributeValue(ax.applicationElement(101), "AXFocusedUIElement")->get<AXElement>(), element(101, "body"));
}

TEST(SimAccessibility, ScriptedActionErrorsLeaveTheDesktopAlone) {
    auto platform = valuesDesktop();
    auto& ax = platform->accessibility();
    // The scripted effect would set the value to "never". The error is returned without running
    // it, so the value must still be "abc".
    EXPECT_EQ(ax.performAction(element(7, "field"), "AXConfirm"), AXError::cannotComplete);
    EXPECT_EQ(*ax.copyAttributeValue(element(7, "field"), "AXValue"), AXValue("abc"));
}

TEST(SimAccessibility, HitTestingFindsTheDeepestElementOfTheFrontWindow) {
    auto platform = tinyDesktop();
    auto& ax = platform->accessibility();
    struct Case {
        Point point;
        std::optional<std::string> expected;  // identity
    };
    // The expected identity is that of the innermost element under the point, with the window
    // itself as the answer where no child covers it. "202/@2" is a numbered identity, in contrast
    // to named ones such as "101/body".
    const Case cases[] = {
        {{120, 150}, "101/body"},   // inside the text area
        {{420, 360}, "101/save"},   // the button
        {{105, 105}, "101/main"},   // the window itself
        {{650, 160}, "202/@2"},     // the other app's text, through the system-wide element
        {{1000, 800}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Asking through the system-wide element searches across apps. A miss is reported as the
        // error noValue and not as an empty success, so the identity may be read only after ok().
        auto hit = ax.elementAtPosition(ax.systemWideElement(), c.point);
        if (!c.expected) {
            EXPECT_EQ(hit.error(), AXError::noValue);
            continue;
        }
        ASSERT_TRUE(hit.ok()) << c.point.x << "," << c.point.y;
        EXPECT_EQ(hit->identity(), *c.expected);
    }
    // The same point gave "101/body" above. Through app 202's own handle the search stays within
    // that app, so the other app's text area isn't returned.
    auto scoped = ax.elementAtPosition(ax.applicationElement(202), Point{120, 150});
    EXPECT_EQ(scoped.error(), AXError::noValue);
}

TEST(SimAccessibility, UntrustedProcessGetsApiDisabled) {
    auto platform = makeSimPlatformFromText(R"({"permissions": {"accessibility": false},
      "apps": [{"pid": 3, "name": "A", "windows": [{"frame": [0, 0, 10, 10]}]}]})");
    auto& ax = platform->accessibility();
    EXPECT_FALSE(ax.isProcessTrusted());
    // A handle can still be made without the permission; it's the reads and actions on it that
    // fail. They report apiDisabled, which callers can tell apart from a missing element.
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(3), "AXWindows").error(), AXError::apiDisabled);
    EXPECT_EQ(ax.performAction(ax.applicationElement(3), "AXRaise"), AXError::apiDisabled);
}

TEST(SimAccessibility, EffectsOpenCloseShowHideAndInsert) {
    auto platform = makeSimPlatformFromText(R"({"frontmost": 9, "apps": [
      {"pid": 9, "name": "Effects", "windows": [
        {"id": "main", "number": 90, "frame": [0, 0, 400, 300], "children": [
          {"id": "open", "role": "AXButton", "actions": {"AXPress": {"openWindow": "prefs"}}},
          {"id": "close", "role": "AXButton", "actions": {"AXPress": {"closeWindow": "prefs"}}},
          {"id": "hide", "role": "AXButton", "actions": {"AXPress": {"hide": "panel"}}},
          {"id": "show", "role": "AXButton", "actions": {"AXPress": {"show": "panel"}}},
          {"id": "type", "role": "AXButton", "actions": {"AXPress": [{"insertText": "x", "target": "field"}, {"focus": "field"}]}},
          {"id": "panel", "role": "AXGroup"},
          {"id": "field", "role": "AXTextField", "value": "a"}]},
        {"id": "prefs", "number": 91, "open": false, "frame": [50, 50, 200, 100], "children": [
          {"id": "prefsField", "role": "AXTextField", "frame": [60, 60, 100, 20]}]}]},
      {"pid": 10, "name": "Hung", "hung": true, "windows": [{"number": 100, "frame": [500, 0, 100, 100]}]}]})");
    auto& ax = platform->accessibility();
    auto app = ax.applicationElement(9);
    // Both counters read the tree again on each call, so they show the state after the latest
    // action and not a stored list.
    auto windowCount = [&] { return ax.copyAttributeValue(app, "AXWindows")->elementList()->size(); };
    auto childCount = [&] { return ax.copyAttributeValue(element(9, "main"), "AXChildren")->elementList()->size(); };

    // A window declared with "open": false is left out of AXWindows, and the elements inside it
    // are invalid until it opens.
    EXPECT_EQ(windowCount(), 1u);
    EXPECT_EQ(ax.copyAttributeValue(element(9, "prefsField"), "AXRole").error(), AXError::invalidUIElement);
    // Opening also focuses the window and puts it in front. The point (70, 65) lies inside both
    // "main" and the field in "prefs", so the hit on prefsField depends on that new front order.
    ASSERT_EQ(ax.performAction(element(9, "open"), "AXPress"), AXError::success);
    EXPECT_EQ(windowCount(), 2u);
    EXPECT_EQ(*ax.copyAttributeValue(app, "AXFocusedWindow")->get<AXElement>(), element(9, "prefs"));
    EXPECT_EQ(platform->windows().onScreenWindows()->front().windowID, 91u);
    EXPECT_EQ(ax.elementAtPosition(app, Point{70, 65})->identity(), "9/prefsField");
    // Closing undoes all of this: the focus goes back to "main", and the handle to prefsField,
    // valid a moment ago, is invalid again.
    ASSERT_EQ(ax.performAction(element(9, "close"), "AXPress"), AXError::success);
    EXPECT_EQ(windowCount(), 1u);
    EXPECT_EQ(*ax.copyAttributeValue(app, "AXFocusedWindow")->get<AXElement>(), element(9, "main"));
    EXPECT_EQ(ax.copyAttributeValue(element(9, "prefsField"), "AXRole").error(), AXError::invalidUIElement);

    // "main" has seven children, so hiding the panel leaves six. Its handle is invalid while it's
    // hidden, and showing it brings the count back to seven.
    ASSERT_EQ(ax.performAction(element(9, "hide"), "AXPress"), AXError::success);
    EXPECT_EQ(childCount(), 6u);
    EXPECT_EQ(ax.copyAttributeValue(element(9, "panel"), "AXRole").error(), AXError::invalidUIElement);
    ASSERT_EQ(ax.performAction(element(9, "show"), "AXPress"), AXError::success);
    EXPECT_EQ(childCount(), 7u);

    // This press runs a list of two effects. The insertion names its own target, since the field
    // isn't focused yet, and adds "x" after the existing "a"; the second effect then moves the
    // focus there.
    ASSERT_EQ(ax.performAction(element(9, "type"), "AXPress"), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(element(9, "field"), "AXValue"), AXValue("ax"));
    EXPECT_EQ(*ax.copyAttributeValue(app, "AXFocusedUIElement")->get<AXElement>(), element(9, "field"));

    // A hung app answers nothing, and hit testing over it fails the same way.
    EXPECT_EQ(ax.copyAttributeValue(ax.applicationElement(10), "AXWindows").error(), AXError::cannotComplete);
    // The point lies in the hung app's window, which spans x 500 to 600. The result is
    // cannotComplete and not noValue, so a hung app isn't mistaken for empty desktop.
    EXPECT_EQ(ax.elementAtPosition(ax.systemWideElement(), Point{550, 50}).error(), AXError::cannotComplete);
}

TEST(SimAccessibility, RepeatedRowsAreNumberedMovedAndSelectable) {
    auto platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/table.json");
    auto& ax = platform->accessibility();
    auto rows = ax.copyAttributeValue(element(301, "table"), "AXRows")->elementList();
    // Rows are counted from zero in their ids, so the last of 1000 is "row999", while their texts
    // count from one: index 2 shows "Item 3". Rows are 24 apart starting at 130, which puts index
    // 2 at 130 + 2 * 24 = 178.
    ASSERT_EQ(rows->size(), 1000u);
    EXPECT_EQ(rows->at(999), element(301, "row999"));
    EXPECT_EQ(*ax.copyAttributeValue(rows->at(2), "AXPosition"), AXValue(Point{0, 178}));
    auto cells = ax.copyAttributeValue(rows->at(2), "AXChildren")->elementList();
    auto texts = ax.copyAttributeValue(cells->at(0), "AXChildren")->elementList();
    EXPECT_EQ(*ax.copyAttributeValue(texts->at(0), "AXValue"), AXValue("Item 3"));

    // Pressing a second row replaces the selection rather than extending it, so afterwards the
    // table lists only the row at index 4.
    ASSERT_EQ(ax.performAction(rows->at(2), "AXPress"), AXError::success);
    ASSERT_EQ(ax.performAction(rows->at(4), "AXPress"), AXError::success);
    EXPECT_EQ(*ax.copyAttributeValue(rows->at(2), "AXSelected"), AXValue(false));
    EXPECT_EQ(*ax.copyAttributeValue(rows->at(4), "AXSelected"), AXValue(true));
    EXPECT_EQ(*ax.copyAttributeValue(element(301, "table"), "AXSelectedRows"), AXValue(AXValue::List{rows->at(4)}));
    // The point is at y = 130 + 120 + 1 = 251, one unit inside the row at index 5. The middle term
    // of the expected number steps over the five rows before it at five numbers each, giving
    // "301/@33". Changing the elements that make up a row in table.json shifts this number.
    EXPECT_EQ(ax.elementAtPosition(ax.applicationElement(301), Point{500, 130 + 24 * 5 + 1})->identity(), "301/@" + std::to_string(4 + 5 * 5 + 4));
}

}  // namespace
}  // namespace tactory
