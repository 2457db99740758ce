#include "TextUtilities.h"

#include <gtest/gtest.h>

#include <limits>

namespace tactory {

TEST(TextUtilities, SaturatingTruncationNeverOverflows) {
    EXPECT_EQ(saturatingTruncatedInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturatingTruncatedInt64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(saturatingTruncatedInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(saturatingTruncatedInt64(-2.9), -2);
}

TEST(TextUtilities, GraphemesCountUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1);  // thumbs up with a skin tone
    EXPECT_EQ(graphemePrefix("abc\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "d", 4), "abc\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
    EXPECT_EQ(trimmedWhitespaceAndNewlines(" \n\xE2\x80\x83x y\t "), "x y");
    EXPECT_EQ(validUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace tactory
