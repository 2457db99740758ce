// type_text and press_key over small simulated desktops: the value written (appended, or at the
// caret the agent placed; never replacing text), read back, the keyboard fallback and when it is
// allowed, and the keys posted.

#include <gtest/gtest.h>

#include "ActionTestDesktop.h"
#include "ActionToolHelpers.h"

namespace tactory {
namespace {

using testing::ActionDesktop;
using testing::errorOf;
using Trace = std::vector<std::string>;

// The text expected both for a focused element that takes no text and for a window with no focus
// at all.
const char* focusRefusal =
    "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable "
    "text element.";

// One focused element, described by `focused`.
std::string desktopWith(const std::string& focused) {
    // `focused` is a run of JSON members without braces, set between the id and the frame. The
    // last argument makes this element the focused one; in the events it appears as "42/f".
    return testing::oneWindowDesktop(R"({"id": "f", )" + focused + R"(, "frame": [110, 110, 300, 40]})", R"("focused": "f")");
}

TEST(TypeTextAction, AppendsToWhatTheFieldHoldsAndNeverReplacesIt) {
    struct Case {
        std::string focused, text, written;
    };
    const Case cases[] = {
        {R"("role": "AXTextField", "value": "hello ", "settable": ["AXValue"])", "world", "hello world"},
        // A caret or a selection the agent did not place decides nothing: the text is appended and
        // nothing is replaced. Ranges count characters.
        {R"("role": "AXTextField", "value": "hello ", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [0, 0]}})",
         "world", "hello world"},
        {R"("role": "AXTextField", "value": "hello world", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [0, 11]}})",
         "x", "hello worldx"},
        {R"("role": "AXTextField", "value": "héllo there", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [6, 5]}})",
         "world", "héllo thereworld"},
        // A field showing only its placeholder holds no characters: by its count, or, without a
        // count, when it shows the chat composer's fixed placeholder.
        {R"("role": "AXTextField", "value": "Search", "placeholder": "Search", "settable": ["AXValue"], "attributes": {"AXNumberOfCharacters": 0})",
         "world", "world"},
        {R"("role": "AXTextArea", "value": "沟通时请保持“公开可接受”", "settable": ["AXValue"], "attributes": {"AXNumberOfCharacters": 0})",
         "world", "world"},
        {R"("role": "AXTextArea", "value": "沟通时请保持“公开可接受”", "settable": ["AXValue"])", "hello", "hello"},
        // A text merely equal to a declared placeholder, or one the field counts, is the user's.
        {R"("role": "AXTextField", "value": "Search", "placeholder": "Search", "settable": ["AXValue"])", "world", "Searchworld"},
        {R"("role": "AXTextArea", "value": "沟通时请保持“公开可接受”", "settable": ["AXValue"], "attributes": {"AXNumberOfCharacters": 12})",
         "!", "沟通时请保持“公开可接受”!"},
        // A value that holds text is never rebuilt from static children: blanks and line breaks stay.
        {R"("role": "AXTextArea", "value": "Hi\n there", "settable": ["AXValue"], "children": [
            {"role": "AXStaticText", "value": "Hi"}, {"role": "AXStaticText", "value": "there"}])",
         "world", "Hi\n thereworld"},
        // An empty value whose text sits in static children: that text is what the field holds.
        {R"("role": "AXTextArea", "value": "", "settable": ["AXValue"], "children": [
            {"role": "AXStaticText", "value": "Hi"}, {"role": "AXGroup", "children": [{"role": "AXStaticText", "title": " there "}]}])",
         "!", "Hithere!"},
        // A value that is not a text (a slider's number) is replaced by the typed text.
        {R"("role": "AXSlider", "value": 5, "settable": ["AXValue"])", "7", "7"},
    };
    for (const auto& c : cases) {
        ActionDesktop d(desktopWith(c.focused));
        d.state();
        d.service().typeText({"App", c.text});
        EXPECT_TRUE(d.events("key").empty()) << c.focused;
        std::string written;
        for (const auto& write : d.events("setAttribute")) {
            if (write["attribute"] == "AXValue") written = write["value"].get<std::string>();
        }
        EXPECT_EQ(written, c.written) << c.focused;
    }

    // The caret follows the typed text, so that keys pressed next act after it.
    ActionDesktop d(desktopWith(R"("role": "AXTextField", "value": "ab", "settable": ["AXValue", "AXSelectedTextRange"], "attributes": {"AXSelectedTextRange": {"range": [1, 0]}})"));
    d.state();
    d.service().typeText({"App", "XY"});
    EXPECT_TRUE(d.events("key").empty());
    std::vector<nlohmann::json> writes;
    for (const auto& write : d.events("setAttribute")) {
        if (write["element"] == "42/f") writes.push_back(write);
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0]["value"], "abXY");
    EXPECT_EQ(writes[1]["attribute"], "AXSelectedTextRange");
    EXPECT_EQ(writes[1]["value"], (nlohmann::json{{"range", {4, 0}}}));
    EXPECT_NEAR(d.paused(), 0.1, 1e-9);
}

// A click into the text places the caret (here the field's press action puts it at 2): typing
// goes in there and goes on from there, until the text changes by other means.
TEST(TypeTextAction, TypesAtTheCaretTheAgentPlacedByAClick) {
    ActionDesktop d(testing::oneWindowDesktop(
        R"({"id": "f", "role": "AXTextField", "value": "abcd", "frame": [110, 110, 300, 40], "clickable": true,
            "settable": ["AXValue", "AXSelectedTextRange"], "attributes": {"AXSelectedTextRange": {"range": [4, 0]}},
            "actions": {"AXPress": {"set": "AXSelectedTextRange", "to": {"range": [2, 0]}}}},
           {"id": "other", "role": "AXButton", "title": "Other", "frame": [110, 200, 80, 20], "clickable": true,
            "actions": {"AXPress": {"set": "AXValue", "to": "abXYcd-", "target": "f"}}})",
        R"("focused": "f")"));
    d.state();
    auto value = [&] {
        std::string written;
        for (const auto& write : d.events("setAttribute")) {
            if (write["attribute"] == "AXValue") written = write["value"].get<std::string>();
        }
        return written;
    };
    d.service().click({"App", ClickElement{d.index("f")}});
    d.mark();
    d.service().typeText({"App", "X"});
    EXPECT_EQ(value(), "abXcd");
    d.mark();
    d.service().typeText({"App", "Y"});
    EXPECT_EQ(value(), "abXYcd");
    // Something else changed the text: typing appends again.
    d.service().click({"App", ClickElement{d.index("other")}});
    d.mark();
    d.service().typeText({"App", "Z"});
    EXPECT_EQ(value(), "abXYcd-Z");
}

// What the field holds after the write is read back: a field that did not change is typed into
// with keys (or the tool fails), a cut or changed text is reported with the state.
TEST(TypeTextAction, ReadsTheFieldBackAfterWriting) {
    struct Case {
        std::string focused, error, note;
        bool typesWithKeys;
    };
    const Case cases[] = {
        {R"("role": "AXTextField", "value": "abc", "settable": ["AXValue"], "textLimit": 5)", "",
         "The field holds only 5 of the 8 characters it was given: the last 3 were cut (the app limits its length).", false},
        {R"("role": "AXTextField", "value": "abc", "settable": ["AXValue"], "ignoresWrites": true)", "", "", true},
        {R"("role": "AXGroup", "value": "abc", "settable": ["AXValue"], "ignoresWrites": true)", "", "", true},
        {R"("role": "AXButton", "value": "abc", "ignoresWrites": true)",
         "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable "
         "text element.", "", false},
    };
    for (const auto& c : cases) {
        ActionDesktop d(desktopWith(c.focused));
        d.state();
        ToolCallResult result;
        EXPECT_EQ(errorOf([&] { result = d.service().typeText({"App", "defgh"}); }), c.error) << c.focused;
        EXPECT_EQ(d.events("key").empty(), !c.typesWithKeys) << c.focused;
        if (!c.error.empty()) continue;
        std::string texts;
        for (const auto& item : result.content) texts += item.dictionary.value("text", "") + "|";
        if (c.note.empty()) EXPECT_EQ(texts.find("The field"), std::string::npos) << texts;
        else EXPECT_NE(texts.find(c.note), std::string::npos) << texts;
    }
}

TEST(TypeTextAction, FallsBackToTheKeyboardOnlyForTextLikeElements) {
    struct Case {
        std::string focused;
        bool typesWithKeys;
    };
    const Case cases[] = {
        {R"("role": "AXTextArea", "value": "")", true},                                   // not settable, text role
        {R"("role": "AXGroup", "roleDescription": "Text Entry Area")", true},              // its role text says so
        {R"("role": "AXTextField", "subrole": "AXSecureTextField", "settable": ["AXValue"], "errors": {"read": {"AXValue": "noValue"}})", true},
        {R"("role": "AXTextField", "value": "x", "settable": ["AXValue"], "errors": {"write": {"AXValue": "failure"}})", true},
        {R"("role": "AXButton", "roleDescription": "button")", false},
    };
    for (const auto& c : cases) {
        ActionDesktop d(desktopWith(c.focused));
        d.state();
        std::string error = errorOf([&] { d.service().typeText({"App", std::string(70, 'k')}); });
        if (c.typesWithKeys) {
            EXPECT_EQ(error, "") << c.focused;
            auto keys = d.events("key");
            ASSERT_EQ(keys.size(), 4u) << c.focused;
            EXPECT_EQ(keys[0]["text"].get<std::string>().size(), 64u);
            EXPECT_EQ(keys[0]["route"], "app");
        } else {
            EXPECT_EQ(error, focusRefusal) << c.focused;
            EXPECT_TRUE(d.events("key").empty());
        }
    }
    // No focused element at all.
    ActionDesktop none(testing::oneWindowDesktop(R"({"role": "AXTextField", "frame": [1, 1, 1, 1]})"));
    none.state();
    EXPECT_EQ(errorOf([&] { none.service().typeText({"App", "x"}); }), focusRefusal);
}

// An app that publishes no accessibility tree has no element to write: its text goes to it as keys.
TEST(TypeTextAction, TypesWithKeysIntoAnAppWithoutAnAccessibilityTree) {
    ActionDesktop d(R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 7, "apps": [
        {"pid": 7, "name": "Editor", "bundleIdentifier": "sample.editor", "windows": [{"id": "own", "number": 70,
          "frame": [0, 0, 300, 300]}]},
        {"pid": 42, "name": "App", "bundleIdentifier": "sample.app",
         "errors": {"read": {"AXWindows": -25202, "AXFocusedWindow": -25202, "AXRole": -25202}},
         "windows": [{"id": "w", "number": 1, "title": "Doc", "frame": [400, 100, 400, 300]}]}]})");
    d.state();
    EXPECT_EQ(errorOf([&] { d.service().typeText({"App", "hi"}); }), "");
    auto keys = d.events("key");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["text"], "hi");
    EXPECT_EQ(keys[0]["route"], "app");
}

TEST(TypeTextAction, AWriteThatTimedOutIsNeverTypedAgain) {
    ActionDesktop d(desktopWith(R"("role": "AXTextField", "value": "a", "settable": ["AXValue"], "errors": {"write": {"AXValue": "cannotComplete"}})"));
    d.state();
    EXPECT_EQ(errorOf([&] { d.service().typeText({"App", "b"}); }),
              "Writing the text timed out (AXUIElementSetAttributeValue failed with -25204) and may still arrive, so it was not "
              "typed again. Call get_app_state to see what the field holds.");
    EXPECT_TRUE(d.events("key").empty());
    ActionDesktop hard(desktopWith(R"("role": "AXTextField", "value": "a", "settable": ["AXValue"], "errors": {"write": {"AXValue": "apiDisabled"}})"));
    hard.state();
    EXPECT_EQ(errorOf([&] { hard.service().typeText({"App", "b"}); }), "AXUIElementSetAttributeValue failed with -25211");
}

// Any one sign is enough: the flag, a text role, or a role description that speaks of a text
// field. AXWebArea alone is not a text role, but it passes with the description "search text
// field".
TEST(TypeTextAction, KeyboardFallbackRule) {
    EXPECT_TRUE(canUseKeyboardTextFallback(std::nullopt, std::nullopt, true));
    EXPECT_FALSE(canUseKeyboardTextFallback(std::nullopt, std::nullopt, false));
    EXPECT_TRUE(canUseKeyboardTextFallback(std::string("AXTextView"), std::nullopt, false));
    EXPECT_FALSE(canUseKeyboardTextFallback(std::string("AXWebArea"), std::nullopt, false));
    EXPECT_TRUE(canUseKeyboardTextFallback(std::string("AXWebArea"), std::string("search text field"), false));
    EXPECT_EQ(humanizedRoleDescription("AXTextView"), "text entry area");
    EXPECT_EQ(humanizedRoleDescription("AXButton"), std::nullopt);
}

TEST(PressKeyAction, PostsTheCombinationToTheApp) {
    ActionDesktop d(desktopWith(R"("role": "AXTextField", "value": "")"));
    d.state();
    d.service().pressKey({"App", "cmd+a"});
    EXPECT_EQ(d.trace(), (Trace{"key app 55 down", "key app 0 down", "key app 0 up", "key app 55 up"}));
    EXPECT_NEAR(d.paused(), 0.1, 1e-9);
    d.mark();
    EXPECT_EQ(errorOf([&] { d.service().pressKey({"App", "cmd+nope"}); }), "invalidArguments(\"unsupported key 'cmd+nope'\")");
    EXPECT_TRUE(d.events("key").empty());
}

}  // namespace
}  // namespace tactory
