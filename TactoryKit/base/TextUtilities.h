#pragma once

// Unicode-aware text helpers shared by every layer (ICU underneath).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tactory {

// Removes Unicode white space and line breaks from both ends.
std::string trimmedWhitespaceAndNewlines(std::string_view text);
// True when nothing is left after trimming.
bool isBlank(std::string_view text);
// Full Unicode lower-casing.
std::string lowercasedUnicode(std::string_view text);
// ASCII-only lower-casing: the one case fold used to compare app names and identifiers.
std::string asciiLowercased(std::string_view text);
// The number of user-perceived characters (extended grapheme clusters).
int64_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters.
std::string graphemePrefix(std::string_view text, int64_t count);
// Replaces invalid UTF-8 sequences by U+FFFD so the text can be written as JSON.
std::string validUTF8(std::string_view text);

// Converts a double to int64 by truncation toward zero, saturating at the type's limits; NaN gives 0.
int64_t saturatingTruncatedInt64(double value);

}  // namespace tactory
