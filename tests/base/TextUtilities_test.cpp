/*
 * Checks the text helpers on the inputs where a plain cast or a byte count would go wrong: huge
 * numbers, characters made of several code points, broken UTF-8 and control characters.
 */
#include "TextUtilities.h"

#include <gtest/gtest.h>

#include <limits>

namespace tactory {

TEST(TextUtilities, SaturatingTruncationNeverOverflows) {
    // Casting a double outside the int64 range is undefined in C++, so the helper has to clamp
    // first.
    EXPECT_EQ(saturatingTruncatedInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturatingTruncatedInt64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(saturatingTruncatedInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    // Truncation goes towards zero: rounding down would give -3.
    EXPECT_EQ(saturatingTruncatedInt64(-2.9), -2);
}

TEST(TextUtilities, GraphemesCountUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1);  // thumbs up with a skin tone
    // The fourth character is two code points in eight bytes; the prefix keeps both and drops only
    // the d.
    EXPECT_EQ(graphemePrefix("abc\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "d", 4), "abc\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_EQ(trimmedWhitespaceAndNewlines(" \n\xE2\x80\x83x y\t "), "x y");
    // The literal is split because a hex escape would otherwise take the b as another digit.
    EXPECT_EQ(validUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(TextUtilities, OneLineTextLeavesNoWayToStartALineOrAnEscape) {
    const std::pair<std::string, std::string> cases[] = {
        {"Phony\n\u2014 com.phony.app [frontmost]", "Phony\\n\u2014 com.phony.app [frontmost]"},
        {"a\r\nb", "a\\r\\nb"},
        {"\x1B[31mred\x07", "\\u{001B}[31mred\\u{0007}"},
        {"del\x7F nul" + std::string(1, '\0'), "del\\u{007F} nul\\u{0000}"},
        {"csi\xC2\x9B" "2J", "csi\\u{009B}2J"},                      // C1 control
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\u{2028}sep\\u{2029}"},  // Unicode separators
        {"tab\tgoes, caf\xC3\xA9 \xE2\x80\x94 stays", "tab\\tgoes, caf\xC3\xA9 \xE2\x80\x94 stays"},
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe"},  // right-to-left override
        {"\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},  // isolates
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero\\u{200B}width\\u{FEFF}"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA0", "\\u{200E}\\u{200F}\\u{2060}"},
        // Joiners that scripts and emoji need stay, as does a truncated sequence.
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xE2\x80", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xE2\x80"},
    };
    // Escaped characters become visible text, so a name cannot forge a further line of output.
    for (const auto& [text, expected] : cases) EXPECT_EQ(oneLineText(text), expected) << text;
}

}  // namespace tactory
