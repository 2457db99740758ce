/*
 * Cleans, measures and converts UTF-8 text, holding no state between calls. Trimming and repair
 * walk the bytes with ICU's macros, while non-ASCII lower-casing and the grapheme functions go
 * through UTF-16 and back, so offsets inside those are UTF-16 units. Malformed bytes fare
 * differently by path: trimming stops at them, validUTF8 replaces them and oneLineText copies
 * them. ICU takes lengths as int32_t, so text handed to it must stay below 2^31 bytes.
 */
#include "TextUtilities.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <limits>
#include <memory>

namespace tactory {
namespace {

// The zero width space U+200B lacks the Unicode White_Space property, so it is not trimmed; the
// no-break space U+00A0 has it and is.
bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x0A && c <= 0x0D);
}

}  // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    // `start` moves only after a whole code point is accepted, so the first kept character is
    // never split. A negative `c` marks a malformed sequence, which counts as content.
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        start = next;
    }
    int32_t end = length;
    // The backward scan is bounded by `start`, so an all-blank text yields an empty result. For "
    // a\n", `start` is 1 and `end` drops from 3 to 2, leaving "a".
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        end = previous;
    }
    return std::string(text.substr(start, end - start));
}

bool isBlank(std::string_view text) { return trimmedWhitespaceAndNewlines(text).empty(); }

std::string lowercasedUnicode(std::string_view text) {
    // ASCII text lower-cases the same way without a round trip through UTF-16.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return asciiLowercased(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

// Runs `visit(start, end)` in UTF-16 offsets for each grapheme cluster until it returns false.
template <class Visit>
void forEachGrapheme(const icu::UnicodeString& unicode, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator, code points stand in for clusters: moveIndex32 keeps surrogate pairs
    // whole, but a letter and its combining accent are then visited separately.
    if (U_FAILURE(status) || !iterator) {
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
            if (!visit(i, unicode.moveIndex32(i, 1))) return;
        }
        return;
    }
    iterator->setText(unicode);
    int32_t start = iterator->first();
    // Each boundary ends one cluster and starts the next. Empty text gives DONE at once, so
    // `visit` is not called.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (!visit(start, end)) return;
    }
}

}  // namespace

int64_t graphemeCount(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int64_t count = 0;
    forEachGrapheme(unicode, [&](int32_t, int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, int64_t count) {
    if (count <= 0) return {};
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int64_t seen = 0;
    // Stays at the full length when the text has fewer than `count` clusters. For "abc" and 2, the
    // second visit sets it to 2 and stops.
    int32_t cut = unicode.length();
    forEachGrapheme(unicode, [&](int32_t, int32_t end) {
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    std::string out;
    unicode.tempSubString(0, cut).toUTF8String(out);
    return out;
}

std::string validUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves past at least one byte even on malformed input, so the loop ends. Valid
        // characters are copied byte for byte, which lets TactoryCall.cpp test validity by
        // comparing the result with its input.
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

int64_t saturatingTruncatedInt64(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // outside the range.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // The comparison is strict because -2^63 itself fits in int64_t.
    if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

namespace {

// The three-byte characters that would change how the rest of a line reads without showing:
// the Unicode line and paragraph separators, the bidirectional marks, embeddings, overrides and
// isolates (U+202E turns the text after it around), and the invisible ones with no purpose in a
// label (zero width space, word joiner, invisible operators, the byte order mark). The joiners
// U+200C and U+200D stay: scripts and emoji sequences need them.
std::optional<unsigned> invisibleFormatCharacter(std::string_view text) {
    if (text.size() < 3) return std::nullopt;
    auto b0 = static_cast<unsigned char>(text[0]), b1 = static_cast<unsigned char>(text[1]),
         b2 = static_cast<unsigned char>(text[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return std::nullopt;
    // The bytes E2 80 AE give 0x2000 | 0 | 0x2E = 0x202E. The mask drops the lead byte's high
    // bits, so the checks below must also test `b0`.
    unsigned code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (b0 == 0xE2) {
        if (code == 0x200B || code == 0x200E || code == 0x200F) return code;
        if (code >= 0x2028 && code <= 0x202E) return code;
        if (code >= 0x2060 && code <= 0x2064) return code;
        if (code >= 0x2066 && code <= 0x2069) return code;
    }
    if (b0 == 0xEF && code == 0xFEFF) return code;
    return std::nullopt;
}

}  // namespace

std::string oneLineText(std::string_view text) {
    auto escaped = [](unsigned code) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%04X}", code);
        return std::string(buffer);
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Reading past the end gives 0, so a final lone 0xC2 is copied as it is.
        auto next = [&](size_t offset) {
            return i + offset < text.size() ? static_cast<unsigned char>(text[i + offset]) : 0u;
        };
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";  // a tab in a text would read as the tree's indentation
        } else if (byte < 0x20 || byte == 0x7F) {
            out += escaped(byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // After 0xC2 the second byte equals the code point: C2 85 is U+0085. The extra step
            // skips that byte; the loop skips the lead.
            out += escaped(next(1));  // C1 controls, U+0080 to U+009F
            i += 1;
        } else if (auto format = invisibleFormatCharacter(text.substr(i))) {
            out += escaped(*format);
            i += 2;
        } else {
            // Copying single bytes keeps multi-byte characters whole, since continuation bytes
            // (0x80 to 0xBF) match no branch above.
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::optional<double> finiteNumberInText(std::string_view text) {
    std::string trimmed = trimmedWhitespaceAndNewlines(text);
    std::string_view digits = trimmed;
    // from_chars accepts a leading minus but not a plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The end check refuses trailing text such as "42px", and isfinite refuses "inf" and "nan",
    // which from_chars parses. "1e999" fails with an out-of-range error.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace tactory
