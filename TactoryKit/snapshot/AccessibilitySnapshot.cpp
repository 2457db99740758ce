#include "AccessibilitySnapshot.h"

#include "TextUtilities.h"

namespace tactory {

std::string cleanedDisplayText(std::string_view text, const SnapshotTextLimit& limit) {
    // Line feeds become visible before trimming, so a line feed at either end survives as "\n".
    std::string visible;
    visible.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            visible += "\\n";
        } else {
            visible += c;
        }
    }
    // What trimming leaves of carriage returns and other control characters becomes visible too,
    // so none can start a line or an escape sequence.
    std::string trimmed = oneLineText(trimmedWhitespaceAndNewlines(visible));
    const auto& maxCount = limit.maxCount();
    if (!maxCount) return trimmed;
    // Byte length bounds the character count, so short texts skip the grapheme scan.
    if (static_cast<int64_t>(trimmed.size()) <= *maxCount) return trimmed;
    if (graphemeCount(trimmed) <= *maxCount) return trimmed;
    return graphemePrefix(trimmed, *maxCount) + "...";
}

}  // namespace tactory
