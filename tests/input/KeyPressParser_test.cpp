// The key table and the parser of key combinations, whole.

#include <gtest/gtest.h>

#include <map>

#include "ComputerUseError.h"
#include "KeyPressParser.h"
#include "Platform.h"

namespace tactory {
namespace {

using Modifier = ParsedKeyPress::Modifier;
// Each constant pairs a modifier's flag with the code of the key that is pressed for it, the same
// pairs the parser must put in its result. Aliases such as "cmd", "super" and "meta" all have to
// come out equal to this one value.
const Modifier command{ModifierFlag::command, 55};
const Modifier shift{ModifierFlag::shift, 56};
const Modifier option{ModifierFlag::option, 58};
const Modifier control{ModifierFlag::control, 59};

// Checks the table in both directions. The loop shows that each listed token parses to its code,
// and the size comparison catches a token that was added to the table but not to this list.
TEST(KeyPressParser, KeyTableHoldsEveryTokenWithItsCode) {
    const std::map<std::string, uint16_t> expected = {
        {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34}, {"j", 38},
        {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12}, {"r", 15}, {"s", 1}, {"t", 17},
        {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6}, {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20},
        {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"return", 36}, {"enter", 36}, {"tab", 48},
        {"space", 49}, {"spacebar", 49}, {"escape", 53}, {"esc", 53}, {"backspace", 51}, {"delete", 51}, {"del", 117},
        {"forwarddelete", 117}, {"insert", 114}, {"caps_lock", 57}, {"up", 126}, {"down", 125}, {"left", 123},
        {"right", 124}, {"home", 115}, {"end", 119}, {"pageup", 116}, {"page_up", 116}, {"prior", 116},
        {"pagedown", 121}, {"page_down", 121}, {"next", 121}, {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118},
        {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
        {"kp_0", 82}, {"kp_1", 83}, {"kp_2", 84}, {"kp_3", 85}, {"kp_4", 86}, {"kp_5", 87}, {"kp_6", 88}, {"kp_7", 89},
        {"kp_8", 91}, {"kp_9", 92}, {"kp_enter", 76}, {"kp_equal", 81}, {"kp_multiply", 67}, {"kp_add", 69},
        {"kp_subtract", 78}, {"kp_decimal", 65}, {"kp_divide", 75}, {"kp_delete", 65}, {"kp_home", 115},
        {"kp_left", 123}, {"kp_up", 126}, {"kp_right", 124}, {"kp_down", 125}, {"kp_prior", 116}, {"kp_page_up", 116},
        {"kp_next", 121}, {"kp_page_down", 121}, {"kp_end", 119}, {"kp_insert", 114},
        // Keys added to the table, so that a "+", a "*" and the punctuation keys can be pressed.
        {"plus", 69}, {"asterisk", 67}, {"*", 67}, {"minus", 27}, {"-", 27}, {"equal", 24}, {"=", 24}, {"period", 47},
        {".", 47}, {"comma", 43}, {",", 43}, {"slash", 44}, {"/", 44}, {"semicolon", 41}, {";", 41}, {"apostrophe", 39},
        {"'", 39}, {"grave", 50}, {"`", 50}, {"bracketleft", 33}, {"[", 33}, {"bracketright", 30}, {"]", 30},
        {"backslash", 42}, {"\\", 42},
    };
    // A std::map silently drops a repeated key, so this count catches a token entered twice in the
    // list above. Adding a key means changing this number too.
    ASSERT_EQ(expected.size(), 127u);
    ASSERT_EQ(KeyPressParser::keyTokens().size(), expected.size());
    for (const auto& [token, code] : expected) {
        ParsedKeyPress parsed = KeyPressParser::parse(token);
        EXPECT_EQ(parsed.keyCode, code) << token;
        EXPECT_TRUE(parsed.modifiers.empty()) << token;
        // The display value is the token as given, not one name per code: "return" and "enter"
        // share code 36 but keep their own names.
        EXPECT_EQ(parsed.displayValue, token);
    }
}

// The text is split at "+", spaces are dropped even inside a name, and case is folded, so "Page
// Up" becomes "pageup". Empty pieces are skipped, which lets "+cmd+a+" parse as "cmd+a". The last
// piece left is the key and those before it are modifiers.
TEST(KeyPressParser, ParsesCombinations) {
    struct Case {
        std::string combination;
        uint16_t keyCode;
        // Kept in the order typed and with repeats: "cmd+cmd+a" yields command twice, so the
        // parser must neither sort nor merge them.
        std::vector<Modifier> modifiers;
        // Holds the key alone, without its modifiers, in folded form.
        std::string displayValue;
    };
    const Case cases[] = {
        {"Return", 36, {}, "return"},
        {"enter", 36, {}, "enter"},
        {"  Return  ", 36, {}, "return"},
        {"cmd+shift+T", 17, {command, shift}, "t"},
        {"ctrl + alt + del", 117, {control, option}, "del"},
        {"cmd+cmd+a", 0, {command, command}, "a"},
        {"command+super+meta+x", 7, {command, command, command}, "x"},
        {"option+control+q", 12, {option, control}, "q"},
        {"Page Up", 116, {}, "pageup"},
        {"+cmd+a+", 0, {command}, "a"},
        {"ctrl+kp_add", 69, {control}, "kp_add"},
        {"ctrl+plus", 69, {control}, "plus"},
        {"ctrl+minus", 27, {control}, "minus"},
        {"ctrl+=", 24, {control}, "="},
        {"Ctrl + Period", 47, {control}, "period"},
    };
    for (const auto& c : cases) {
        ParsedKeyPress parsed = KeyPressParser::parse(c.combination);
        EXPECT_EQ(parsed, (ParsedKeyPress{c.keyCode, c.modifiers, c.displayValue})) << c.combination;
    }
}

// Separators and spaces alone leave no pieces, hence the "empty" message. In "cmd++" the one piece
// left is "cmd", which is then looked up as a key and refused, just as a bare "shift" is.
// Modifiers are checked before the key, so "hyper+foo" complains about "hyper" although "foo" is
// unknown too. A key error quotes the whole text as typed, with its capitals, while a modifier
// error names just that piece. A tab is not dropped as a space is.
TEST(KeyPressParser, RefusesWithTheExactMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "key specification is empty"},
        {"+", "key specification is empty"},
        {" + ++ ", "key specification is empty"},
        {"cmd++", "unsupported key 'cmd++'"},
        {"fn+f1", "unsupported modifier 'fn'"},
        {"hyper+foo", "unsupported modifier 'hyper'"},
        {"Page\tUp", "unsupported key 'Page\tUp'"},
        {"cmd+F13", "unsupported key 'cmd+F13'"},
        {"shift", "unsupported key 'shift'"},
        // Characters typed with Shift have no key of their own.
        {"cmd+!", "unsupported key 'cmd+!'"},
        {"ctrl+underscore", "unsupported key 'ctrl+underscore'"},
    };
    for (const auto& [combination, message] : cases) {
        try {
            KeyPressParser::parse(combination);
            // Reached when parse accepts the text. It records a failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << combination;
        } catch (const ComputerUseError& error) {
            EXPECT_EQ(error.kind(), ComputerUseError::Kind::invalidArguments) << combination;
            // The payload is the bare message; description() would wrap it in the name of the
            // error kind.
            EXPECT_EQ(error.payload(), message) << combination;
        }
    }
}

}  // namespace
}  // namespace tactory
