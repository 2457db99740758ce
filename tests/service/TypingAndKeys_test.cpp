// type_text and press_key over small simulated desktops: the value written (at the caret, never
// rebuilt from parts), the keyboard fallback and when it is allowed, and the keys posted.

#include <gtest/gtest.h>

#include "ActionTestDesktop.h"
#include "ActionToolHelpers.h"

namespace tactory {
namespace {

using testing::ActionDesktop;
using testing::errorOf;
using Trace = std::vector<std::string>;

const char* focusRefusal =
    "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable "
    "text element.";

// One focused element, described by `focused`.
std::string desktopWith(const std::string& focused) {
    return testing::oneWindowDesktop(R"({"id": "f", )" + focused + R"(, "frame": [110, 110, 300, 40]})", R"("focused": "f")");
}

std::string typed(const std::string& focused, const std::string& text = "world") {
    ActionDesktop d(desktopWith(focused));
    d.state();
    d.service().typeText({"App", text});
    auto writes = d.events("setAttribute");
    std::string result;
    for (const auto& write : writes) {
        if (write["attribute"] == "AXValue") result = write["value"].get<std::string>();
    }
    return result;
}

TEST(TypeTextAction, WritesTheValueWithTheTextAtTheCaret) {
    struct Case {
        std::string focused, written;
    };
    const Case cases[] = {
        {R"("role": "AXTextField", "value": "hello ", "settable": ["AXValue"])", "hello world"},
        // At the caret, replacing the selection; ranges count characters.
        {R"("role": "AXTextField", "value": "héllo there", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [6, 5]}})",
         "héllo world"},
        {R"("role": "AXTextArea", "value": "a\nb", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [1, 0]}})",
         "aworld\nb"},
        // A caret outside the value types at the end.
        {R"("role": "AXTextField", "value": "ab", "settable": ["AXValue"], "attributes": {"AXSelectedTextRange": {"range": [9, 0]}})",
         "abworld"},
        // A field showing only its placeholder holds no characters.
        {R"("role": "AXTextField", "value": "Search", "placeholder": "Search", "settable": ["AXValue"], "attributes": {"AXNumberOfCharacters": 0})",
         "world"},
        {R"("role": "AXTextArea", "value": "沟通时请保持“公开可接受”", "settable": ["AXValue"], "attributes": {"AXNumberOfCharacters": 0})",
         "world"},
        // A text merely equal to the placeholder is the user's text and stays.
        {R"("role": "AXTextField", "value": "Search", "placeholder": "Search", "settable": ["AXValue"])", "Searchworld"},
        // Text shown by static children is never rebuilt into the value: blanks and line breaks stay.
        {R"("role": "AXTextArea", "value": "Hi\n there", "settable": ["AXValue"], "children": [
            {"role": "AXStaticText", "value": "Hi"}, {"role": "AXStaticText", "value": "there"}])",
         "Hi\n thereworld"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(c.focused), c.written) << c.focused;

    ActionDesktop d(desktopWith(R"("role": "AXTextField", "value": "ab", "settable": ["AXValue", "AXSelectedTextRange"], "attributes": {"AXSelectedTextRange": {"range": [1, 0]}})"));
    d.state();
    d.service().typeText({"App", "XY"});
    EXPECT_TRUE(d.events("key").empty());
    std::vector<nlohmann::json> writes;
    for (const auto& write : d.events("setAttribute")) {
        if (write["element"] == "42/f") writes.push_back(write);
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1]["attribute"], "AXSelectedTextRange");
    EXPECT_EQ(writes[1]["value"], (nlohmann::json{{"range", {3, 0}}}));
    EXPECT_NEAR(d.paused(), 0.1, 1e-9);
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
