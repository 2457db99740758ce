/*
 * Turns text such as "ctrl+shift+c" into a key code and a list of modifiers. The text is split at
 * plus signs and each piece is normalized; the last piece is looked up in the key table, and those
 * before it must be modifier names. Whatever cannot be resolved throws an invalid-arguments error,
 * so a returned result is complete.
 */
#include "KeyPressParser.h"

#include <algorithm>
#include <unordered_map>

#include "ComputerUseError.h"
#include "Platform.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// "plus" is the keypad's plus key: the one key that types "+" on every layout without Shift, so a
// "+" can be pressed although the plus sign separates the tokens; "asterisk" is the keypad's
// multiply key for the same reason. The punctuation keys follow, by their X keysym names (as
// xdotool writes them) and by their characters, so "ctrl+minus" and "ctrl+=" can be pressed.
const std::vector<std::pair<std::string, uint16_t>> keyTable = {
    {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34}, {"j", 38},
    {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12}, {"r", 15}, {"s", 1}, {"t", 17},
    {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
    {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25},
    {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"spacebar", 49}, {"escape", 53}, {"esc", 53},
    {"backspace", 51}, {"delete", 51}, {"del", 117}, {"forwarddelete", 117}, {"insert", 114}, {"caps_lock", 57},
    {"up", 126}, {"down", 125}, {"left", 123}, {"right", 124}, {"home", 115}, {"end", 119}, {"pageup", 116},
    {"page_up", 116}, {"prior", 116}, {"pagedown", 121}, {"page_down", 121}, {"next", 121},
    {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
    {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
    {"kp_0", 82}, {"kp_1", 83}, {"kp_2", 84}, {"kp_3", 85}, {"kp_4", 86}, {"kp_5", 87}, {"kp_6", 88},
    {"kp_7", 89}, {"kp_8", 91}, {"kp_9", 92},
    {"kp_enter", 76}, {"kp_equal", 81}, {"kp_multiply", 67}, {"kp_add", 69}, {"kp_subtract", 78},
    {"kp_decimal", 65}, {"kp_divide", 75}, {"kp_delete", 65},
    {"kp_home", 115}, {"kp_left", 123}, {"kp_up", 126}, {"kp_right", 124}, {"kp_down", 125}, {"kp_prior", 116},
    {"kp_page_up", 116}, {"kp_next", 121}, {"kp_page_down", 121}, {"kp_end", 119}, {"kp_insert", 114},
    {"plus", 69},
    {"asterisk", 67}, {"*", 67},
    {"minus", 27}, {"-", 27}, {"equal", 24}, {"=", 24}, {"period", 47}, {".", 47}, {"comma", 43}, {",", 43},
    {"slash", 44}, {"/", 44}, {"semicolon", 41}, {";", 41}, {"apostrophe", 39}, {"'", 39}, {"grave", 50}, {"`", 50},
    {"bracketleft", 33}, {"[", 33}, {"bracketright", 30}, {"]", 30}, {"backslash", 42}, {"\\", 42},
};

// Built from keyTable on the first call and shared afterwards. Names must stay unique in the
// table, since the map holds one code per name, while several names may share a code: "delete" and
// "backspace" are both 51, but "del" is 117.
const std::unordered_map<std::string, uint16_t>& keyCodeMap() {
    static const std::unordered_map<std::string, uint16_t> map(keyTable.begin(), keyTable.end());
    return map;
}

// Expects a token that is already lowercased and free of spaces. Synonyms give the same flag and
// key code, so "super" and "cmd" are the same press.
ParsedKeyPress::Modifier parseModifier(const std::string& token) {
    if (token == "cmd" || token == "command" || token == "super" || token == "meta") return {ModifierFlag::command, 55};
    if (token == "shift") return {ModifierFlag::shift, 56};
    if (token == "option" || token == "alt") return {ModifierFlag::option, 58};
    if (token == "control" || token == "ctrl") return {ModifierFlag::control, 59};
    throw ComputerUseError::invalidArguments("unsupported modifier '" + token + "'");
}

// Inner spaces go as well, so "Page Down" becomes "pagedown" and finds 121. Underscores stay,
// which is why the table lists "page_down" separately.
std::string normalizedToken(std::string_view piece) {
    std::string token = lowercasedUnicode(trimmedWhitespaceAndNewlines(piece));
    token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
    return token;
}

}  // namespace

const std::vector<std::pair<std::string, uint16_t>>& KeyPressParser::keyTokens() { return keyTable; }

ParsedKeyPress KeyPressParser::parse(std::string_view combination) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= combination.size()) {
        size_t end = combination.find('+', start);
        if (end == std::string_view::npos) end = combination.size();
        // Empty pieces are skipped, so "ctrl++c" reads as "ctrl+c". In "ctrl++" only "ctrl"
        // remains and is looked up as the key, which fails; a plus key has to be written as
        // "plus".
        if (end > start) {
            std::string token = normalizedToken(combination.substr(start, end - start));
            if (!token.empty()) tokens.push_back(std::move(token));
        }
        start = end + 1;
    }
    if (tokens.empty()) throw ComputerUseError::invalidArguments("key specification is empty");

    ParsedKeyPress parsed;
    // Order and duplicates are kept, because pressKey presses the modifiers in this order and
    // releases them in reverse. Modifiers are checked before the key, so with both unknown the
    // error names the modifier.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) parsed.modifiers.push_back(parseModifier(tokens[i]));
    // Modifier names are not in the key table, so a lone "shift" is refused as an unsupported key.
    auto found = keyCodeMap().find(tokens.back());
    if (found == keyCodeMap().end()) {
        throw ComputerUseError::invalidArguments("unsupported key '" + std::string(combination) + "'");
    }
    parsed.keyCode = found->second;
    // The normalized name, not the caller's spelling: "Ctrl+Page Down" gives "pagedown".
    parsed.displayValue = tokens.back();
    return parsed;
}

}  // namespace tactory
