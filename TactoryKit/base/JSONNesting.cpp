/*
 * Scans the text once without recursion, tracking only the depth and whether the position is
 * inside a string. The yes-or-no test just asks whether the offset search found anything.
 */
#include "JSONNesting.h"

namespace tactory {

bool jsonNestingExceeds(std::string_view text, size_t limit) { return jsonNestingExcessOffset(text, limit).has_value(); }

std::optional<size_t> jsonNestingExcessOffset(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t offset = 0; offset < text.size(); ++offset) {
        char c = text[offset];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With limit 2, "[[[" returns offset 2; a depth equal to the limit passes.
                if (++depth > limit) return offset;
                break;
            case ']':
            case '}':
                // Stays at zero on a stray closing bracket, where the unsigned depth would wrap.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace tactory
