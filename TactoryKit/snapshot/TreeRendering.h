#pragma once

// The exact text of a snapshot: one line per visited element with its number, role, state and
// names, the two header lines and the closing line about the selection or the focused element.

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

// The facts the walk gathers about one element for its line.
struct ElementLineFacts {
    int64_t depth = 0;
    int64_t index = 0;
    AXElement element;
    std::string role{ax::role::unknown};
    std::string roleText;
    std::vector<std::string> traits;
    std::optional<std::string> label;
    std::optional<std::string> help;
    std::optional<std::string> value;
    std::optional<std::string> identifier;
    std::optional<std::string> placeholder;
    std::vector<std::string> rowTexts;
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

class ElementReader;

// Reads the element again for a list's row summary and a web area's URL.
ElementLine renderElementLine(const ElementReader& read, const ElementLineFacts& facts);
// depth tabs + index + " text " + the summary text.
std::string renderSyntheticTextLine(int64_t depth, int64_t index, std::string_view text);

std::optional<std::string> preferredDisplayTitle(const ElementReader& read, const AXElement& element,
                                                 std::string_view role, const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit);
// The same for an element whose role text (with its subrole) the caller has read already.
std::optional<std::string> preferredDisplayTitle(const ElementReader& read, const AXElement& element,
                                                 std::string_view role, std::string_view roleText,
                                                 const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit);
// "[text](url)" for a link with a URL and a label, title or value.
std::optional<std::string> markdownLinkText(const ElementReader& read, const AXElement& element,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& value,
                                            const SnapshotTextLimit& textLimit);
// Puts a backslash before every backslash and square bracket.
std::string escapedLinkText(std::string_view text);
// "(showing 0-N of M items)" for a list or outline that shows only part of its rows.
std::optional<std::string> outlineRowSummary(const ElementReader& read, const AXElement& element,
                                             std::string_view role);

std::string formattedLabelSegment(const std::optional<std::string>& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& linkText, const SnapshotTextLimit& textLimit);
std::string formattedURLSegment(const ElementReader& read, const AXElement& element,
                                const std::optional<std::string>& title, const std::optional<std::string>& label,
                                const SnapshotTextLimit& textLimit);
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
