#pragma once

// The exact text of one element line: its number, role, state and names, written from the facts the
// tree walk gathered. Writing a line reads nothing from the desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessibilityVocabulary.h"
#include "AccessibilitySnapshot.h"
#include "SnapshotLimits.h"
#include "AccessibilityValue.h"
#include "Geometry.h"

namespace tactory {

// How many rows a list or outline has, and how many of them can be seen.
struct RowCounts {
    size_t total = 0;
    size_t visible = 0;
};

// The facts the walk gathers about one element for its line.
struct ElementLineFacts {
    int64_t depth = 0;
    int64_t index = 0;
    std::string role{ax::role::unknown};
    std::string roleText;
    std::vector<std::string> traits;
    std::optional<std::string> label;
    std::optional<std::string> help;
    std::optional<std::string> value;
    std::optional<std::string> identifier;
    std::optional<std::string> placeholder;
    std::vector<std::string> rowTexts;
    RowCounts rows;
    // The cleaned "AXURL" of a link or web area.
    std::optional<std::string> url;
    // The title shown: the preferred display title, or the link title when the element has one.
    std::optional<std::string> title;
    std::optional<std::string> linkTitle;
    std::optional<std::string> summary;
    bool summaryOnLine = false;
    bool compact = false;
    std::optional<Rect> localFrame;
    std::vector<std::string> secondaryActions;
    SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
};

struct ElementLine {
    std::string line;  // indentation, body and secondary actions
    std::string body;  // without indentation and without secondary actions
};

ElementLine renderElementLine(const ElementLineFacts& facts);
// depth tabs + index + " text " + the summary text.
std::string renderSyntheticTextLine(int64_t depth, int64_t index, std::string_view text);

// The title from the element's "AXTitle" (as read), its role, role text and the other facts.
std::optional<std::string> preferredDisplayTitle(const std::optional<std::string>& title, std::string_view role,
                                                 std::string_view roleText, const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit);
// "[text](url)" for a link with a URL and a label, title or value.
std::optional<std::string> markdownLinkText(const std::optional<std::string>& url,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& value,
                                            const SnapshotTextLimit& textLimit);
// Puts a backslash before every backslash and square bracket.
std::string escapedLinkText(std::string_view text);
// "[text](url)" with the text escaped.
std::string markdownLink(std::string_view text, std::string_view url);
// "(showing 0-N of M items)" for a list or outline that shows only part of its rows.
std::optional<std::string> outlineRowSummary(std::string_view role, const RowCounts& rows);

std::string formattedLabelSegment(const std::optional<std::string>& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& linkText, const SnapshotTextLimit& textLimit);
// ", URL: " and the URL of a web area, unless the URL is its title or label.
std::string formattedURLSegment(std::string_view role, const std::optional<std::string>& url,
                                const std::optional<std::string>& title, const std::optional<std::string>& label);
std::string displayIdentifierSegment(std::string_view role, const std::optional<std::string>& identifier,
                                     const std::optional<std::string>& title);
std::string formattedValueSegment(std::string_view role, std::string_view roleText,
                                  const std::optional<std::string>& title, const std::optional<std::string>& value);
std::string formattedValueSegmentWithSeparator(const std::string& segment,
                                               const std::vector<std::string>& precedingSegments);
std::string formattedPlaceholderSegment(const std::optional<std::string>& placeholder,
                                        const std::optional<std::string>& title,
                                        const std::optional<std::string>& label,
                                        const std::optional<std::string>& value,
                                        const std::vector<std::string>& precedingSegments);

}  // namespace tactory
