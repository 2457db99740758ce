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
// ASCII-only lower-casing, for keywords and paths; app names and identifiers compare by
// caseFolded (CaseFolding.h).
std::string asciiLowercased(std::string_view text);
// The number of user-perceived characters (extended grapheme clusters).
int64_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters.
std::string graphemePrefix(std::string_view text, int64_t count);
// Outside text made safe for one line that an agent or a terminal reads: a line feed becomes the two
// characters "\n", a carriage return "\r", a tab "\t", and every other control character (C0,
// DEL, C1), the Unicode line and paragraph separators, the bidirectional controls (U+061C is
// two bytes and left alone; U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the invisible
// format characters U+200B, U+2060 to U+2064 and U+FEFF "\u{XXXX}", so none can start a new line,
// an escape sequence, fake the tree's indentation or turn the rest of the line around. Everything
// else is kept as it is.
std::string oneLineText(std::string_view text);
// Replaces invalid UTF-8 sequences by U+FFFD so the text can be written as JSON.
std::string validUTF8(std::string_view text);

// A finite number written as text ("42", " -0.5 ", "+7", "1e3"); absent for anything else.
std::optional<double> finiteNumberInText(std::string_view text);

// Converts a double to int64 by truncation toward zero, saturating at the type's limits; NaN gives 0.
int64_t saturatingTruncatedInt64(double value);

}  // namespace tactory
