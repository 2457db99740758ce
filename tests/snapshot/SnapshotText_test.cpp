#include "AccessibilitySnapshot.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

struct CleaningCase {
    const char* text;
    std::optional<int64_t> limit;
    const char* expected;
};

TEST(SnapshotText, CleaningMakesLineFeedsVisibleTrimsAndCutsToTheLimit) {
    // A hex escape in C++ takes in every hex digit that follows, so "cd" stands in a literal of
    // its own: written straight after \xBD, both letters would become part of the escape.
    const CleaningCase cases[] = {
        {"Hello World", 5, "Hello..."},                        // eleven characters cut to five plus "..."
        {"Hello", 5, "Hello"},                                 // exactly the limit stays whole
        {"Hello World", std::nullopt, "Hello World"},          // no limit, nothing cut
        {"  one\ntwo  ", std::nullopt, "one\\ntwo"},           // blanks trimmed, line feed visible
        {"ends with\n", std::nullopt, "ends with\\n"},         // replaced before trimming, so it survives
        {"\r\tcarriage\r", std::nullopt, "carriage"},          // carriage returns are trimmed, not replaced
        {"a\rb", std::nullopt, "a\\rb"},                      // and made visible inside
        {"\x1B]0;title\x07", std::nullopt, "\\u{001B}]0;title\\u{0007}"},  // no escape sequence gets through
        {"   \t ", 5, ""},                                     // blank text becomes empty
        {"ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "cd", 3, "ab\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD..."},  // emoji + modifier is one
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // eight bytes, one character
    };
    for (const auto& c : cases) {
        // A number passes through count, which throws for 0, so a case for unlimited text has to
        // use nullopt and get max().
        auto limit = c.limit ? SnapshotTextLimit::count(*c.limit) : SnapshotTextLimit::max();
        EXPECT_EQ(cleanedDisplayText(c.text, limit), c.expected) << c.text;
    }
}

TEST(SnapshotText, TreeLimitsReplaceOnlyTheGivenField) {
    // Arguments are the node count, then the depth. The untouched halves also pin the defaults: 64
    // levels here, 1200 nodes in the next line.
    EXPECT_EQ(AccessibilityTreeLimits::defaults().replacing(50, std::nullopt), (AccessibilityTreeLimits{50, 64}));
    EXPECT_EQ(AccessibilityTreeLimits::defaults().replacing(std::nullopt, 3), (AccessibilityTreeLimits{1200, 3}));
    EXPECT_THROW(SnapshotTextLimit::count(0), std::invalid_argument);
}

// Each test changes fields on its own copy. The tree lines carry their tabs already; renderedText
// only has to join them with line feeds.
AppSnapshot editorSnapshot() {
    AppSnapshot snapshot;
    snapshot.app.name = "Editor";
    snapshot.app.bundleIdentifier = "sample.editor";
    snapshot.app.pid = 4242;
    snapshot.windowTitle = "Untitled";
    snapshot.treeLines = {"0 standard window Untitled", "\t1 button Bold"};
    return snapshot;
}

TEST(SnapshotText, WindowLineShortensTitlesThatRepeatTheAppName) {
    struct Case {
        std::optional<std::string> title;
        const char* expected;
    } cases[] = {
        {"Untitled", "Window: \"Untitled\", App: Editor."},
        {"Editor \u2013 notes.txt", "Window: \"Editor\", App: Editor."},     // blank and en dash
        {"Editor - notes.txt", "Window: \"Editor - notes.txt\", App: Editor."},  // a hyphen is not recognised
        {"", "Window: \"Editor\", App: Editor."},
        {std::nullopt, "Window: \"Editor\", App: Editor."},
        // A title cannot add a header line of its own.
        {"Doc\nWindow: \"Forged\", App: Other.\r", "Window: \"Doc\\nWindow: \"Forged\", App: Other.\\r\", App: Editor."},
    };
    for (const auto& c : cases) {
        auto snapshot = editorSnapshot();
        snapshot.windowTitle = c.title;
        auto text = snapshot.renderedText();
        // The app header is the first line, so the window line lies between the first two line
        // feeds. If a title's own line feed got through, the forged case would be cut off after
        // "Doc" and fail.
        auto second = text.substr(text.find('\n') + 1);
        EXPECT_EQ(second.substr(0, second.find('\n')), c.expected);
    }
}

TEST(SnapshotText, ClosingLinePrefersTheSelectionOverTheFocusedElement) {
    auto snapshot = editorSnapshot();
    EXPECT_EQ(snapshot.renderedText(), "App=sample.editor (pid 4242)\nWindow: \"Untitled\", App: Editor.\n"
                                       "0 standard window Untitled\n\t1 button Bold");
    snapshot.focusedSummary = "1 button Bold";
    // Only the text after the last line feed is compared, so blank lines before the sentence are
    // not pinned.
    EXPECT_EQ(snapshot.renderedText().substr(snapshot.renderedText().rfind('\n') + 1),
              "The focused UI element is 1 button Bold.");
    // focusedSummary is still set from above. The expected ending has the last tree line directly
    // before the blank line and the selection, which leaves no room for the focus sentence.
    snapshot.selectedText = "World";
    auto text = snapshot.renderedText(SnapshotTextStyle::actionResult);
    EXPECT_EQ(text, snapshot.renderedText(SnapshotTextStyle::fullState));
    EXPECT_TRUE(text.ends_with("\t1 button Bold\n\nSelected text: [World]")) << text;

    snapshot.app.bundleIdentifier.reset();
    EXPECT_TRUE(snapshot.renderedText().starts_with("App=Editor (pid 4242)\n"));
}

// A tree read that left something out says so after the tree, before the closing line; a note
// cannot start a line of its own.
TEST(SnapshotText, NotesOfACutReadFollowTheTree) {
    auto snapshot = editorSnapshot();
    snapshot.focusedSummary = "1 button Bold";
    snapshot.notes = {"The list shows children 1-20 of 10000.", "Forged\nApp=other"};
    EXPECT_EQ(snapshot.renderedText(), "App=sample.editor (pid 4242)\nWindow: \"Untitled\", App: Editor.\n"
                                       "0 standard window Untitled\n\t1 button Bold\n\n"
                                       "Note: The list shows children 1-20 of 10000.\nNote: Forged\\nApp=other\n\n"
                                       "The focused UI element is 1 button Bold.");
    snapshot.treeLines.clear();
    snapshot.notes = {"The app did not answer."};
    EXPECT_TRUE(snapshot.renderedText().ends_with("App: Editor.\n\nNote: The app did not answer.\n\nThe focused UI element is 1 button Bold."))
        << snapshot.renderedText();
}

}  // namespace
}  // namespace tactory
