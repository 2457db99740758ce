#include "CaseFolding.h"

#include <unicode/unistr.h>
#include <unicode/uchar.h>

#include "TextUtilities.h"

namespace tactory {

std::string caseFolded(std::string_view text) {
    // ASCII folds to its lower case without a round trip through UTF-16.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return asciiLowercased(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return caseFolded(a) == caseFolded(b); }

}  // namespace tactory
