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

std::string AppSnapshot::renderedText(SnapshotTextStyle) const {
    // The app's name and identifier and the window's title come from the app: none may start a line.
    std::string text = "App=" + oneLineText(app.bundleIdentifier.value_or(app.name)) + " (pid " +
                       std::to_string(app.pid) + ")\n";
    // Titles such as "Editor – Untitled" repeat the app's name; the app's name alone is shown then.
    bool useTitle = windowTitle && !windowTitle->empty() && !windowTitle->starts_with(app.name + " \u2013");
    text += "Window: \"" + oneLineText(useTitle ? *windowTitle : app.name) + "\", App: " + oneLineText(app.name) + ".";
    for (const auto& line : treeLines) {
        text += '\n';
        text += line;
    }
    // A tree that was cut says so: an empty or partial tree is not the whole window.
    for (size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? "\n\nNote: " : "\nNote: ") + oneLineText(notes[i]);
    if (screenshotNote) text += "\n\nScreenshot: " + oneLineText(*screenshotNote);
    if (selectedText && !selectedText->empty()) {
        text += "\n\nSelected text: [" + *selectedText + "]";
    } else if (focusedSummary) {
        text += "\n\nThe focused UI element is " + *focusedSummary + ".";
    }
    return text;
}

}  // namespace tactory
