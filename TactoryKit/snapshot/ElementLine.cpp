/*
 * Turns the facts gathered about one element into its line of text. renderElementLine builds each
 * segment through the helpers here and joins them in a fixed order; every segment brings its own
 * leading blank or comma and is an empty string when it has nothing to show. Helpers therefore
 * compare facts with one another, so that a text already shown as title, label or link is left out
 * later on. The title and link helpers apply the same text cleaning and limit as the label
 * segment, which lets those comparisons match. No state is kept between calls.
 */
#include "ElementLine.h"

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// An empty string counts as absent here, unlike a plain test of the optional.
bool isPresentText(const std::optional<std::string>& text) { return text && !text->empty(); }

// An empty result means the line goes from the number straight to the next segment. A link keeps
// its role text even with a summary, while another element with a summary reads "container"; a
// menu bar item shows no role at all.
std::string shownRoleText(const ElementLineFacts& facts) {
    std::string shown = facts.roleText;
    if (facts.role == ax::role::menuBarItem) {
        shown.clear();
    } else if (facts.role != ax::role::link && facts.summary) {
        shown = "container";
    } else if (facts.role != ax::role::link && facts.roleText == "radio group" && facts.role == ax::role::radioGroup &&
               !facts.title && facts.label) {
        // The description carries the group's name.
        shown.clear();
    }
    // Comes last because compact overrides every choice above, including a cleared role.
    if (facts.compact) shown = "button";
    return shown;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

// The order of the tests is the precedence: an "AXTitle" wins even if cleaning shortens it, and a
// row never falls through to the label or identifier tests below it.
std::optional<std::string> preferredDisplayTitle(const std::optional<std::string>& title, std::string_view role,
                                                 std::string_view roleText, const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit) {
    if (title) return cleanedDisplayText(*title, textLimit);
    if (role == ax::role::row) {
        if (rowTexts.empty()) return std::nullopt;
        return rowTexts.front();
    }
    // Returned unchanged, so displayIdentifierSegment finds title and identifier equal and does
    // not print the name twice.
    if ((role == ax::role::outline || role == ax::role::list) && identifier) return identifier;
    if ((role == ax::role::button || role == ax::role::popUpButton || role == ax::role::image ||
         role == ax::role::group || role == ax::role::unknown || role == ax::role::webArea) &&
        isPresentText(label)) {
        return cleanedDisplayText(*label, textLimit);
    }
    // The value stands in as the title; formattedValueSegment then drops the equal value.
    if (roleText == "search text field") return explicitValue;
    return std::nullopt;
}

// Unescaped brackets could end the link text early. "a[1]" becomes "a\[1\]".
std::string escapedLinkText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\\' || c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

std::string markdownLink(std::string_view text, std::string_view url) {
    // Appended piece by piece: `"[" + std::string` trips GCC 12's -Wrestrict false positive at -O3.
    std::string link = "[";
    link += escapedLinkText(text);
    link += "](";
    // Only the text is escaped; the URL goes in as given.
    link += url;
    link += ')';
    return link;
}

std::optional<std::string> markdownLinkText(const std::optional<std::string>& url,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& value,
                                            const SnapshotTextLimit& textLimit) {
    if (!url) return std::nullopt;
    // The label is preferred, then the title, then the value. A candidate that is empty after
    // cleaning gives way to the next one.
    for (const auto* candidate : {&label, &title, &value}) {
        if (!*candidate) continue;
        std::string text = cleanedDisplayText(**candidate, textLimit);
        if (!text.empty()) return markdownLink(text, *url);
    }
    return std::nullopt;
}

std::optional<std::string> outlineRowSummary(std::string_view role, const RowCounts& rows) {
    if (role != ax::role::outline && role != ax::role::list) return std::nullopt;
    // The zero test must stay ahead of the subtraction below, since visible is unsigned and 0 - 1
    // would wrap. With 5 of 12 rows visible the text is "(showing 0-4 of 12 items)"; with all 12
    // visible there is none.
    if (rows.visible == 0 || rows.visible >= rows.total) return std::nullopt;
    return "(showing 0-" + std::to_string(rows.visible - 1) + " of " + std::to_string(rows.total) + " items)";
}

std::string formattedLabelSegment(const std::optional<std::string>& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& linkText, const SnapshotTextLimit& textLimit) {
    if (!label || label == title) return "";
    std::string cleaned = cleanedDisplayText(*label, textLimit);
    // Second comparison with the title, as a label may equal it only once cleaned.
    if (cleaned.empty() || cleaned == title) return "";
    // A link whose text is the description already shows it.
    if (linkText) {
        // Builds the link's beginning with the same escaping as the link itself: "[Home]()"
        // without its last character is "[Home](", which matches a link with exactly that text
        // whatever its URL.
        std::string opening = markdownLink(cleaned, "");
        opening.pop_back();
        if (linkText->starts_with(opening)) return "";
    }
    return " Description: " + cleaned;
}

std::string formattedURLSegment(std::string_view role, const std::optional<std::string>& url,
                                const std::optional<std::string>& title, const std::optional<std::string>& label) {
    if (role != ax::role::webArea || !url || url == title || url == label) return "";
    return ", URL: " + *url;
}

std::string displayIdentifierSegment(std::string_view role, const std::optional<std::string>& identifier,
                                     const std::optional<std::string>& title) {
    if (!identifier) return "";
    if ((role == ax::role::outline || role == ax::role::list) && title == identifier) return "";
    return " ID: " + *identifier;
}

// Chooses between a bare value and one marked "Value:". Untitled static text and the three role
// texts below show the bare value, so a scroll bar at 0.5 reads "scroll bar 0.5".
std::string formattedValueSegment(std::string_view role, std::string_view roleText,
                                  const std::optional<std::string>& title, const std::optional<std::string>& value) {
    if (!isPresentText(value)) return "";
    if (!title && role == ax::role::staticText) return " " + *value;
    if (roleText == "search text field" && title && title == value) return "";
    if (roleText == "scroll bar" || roleText == "value indicator" || roleText == "text entry area") return " " + *value;
    return " Value: " + *value;
}

// Only a marked value takes a comma, and only after a non-empty segment. The title is not among
// those segments: "4 slider Volume Value: 7", but "4 slider Volume ID: vol, Value: 7".
std::string formattedValueSegmentWithSeparator(const std::string& segment,
                                               const std::vector<std::string>& precedingSegments) {
    if (!segment.starts_with(" Value:")) return segment;
    for (const auto& preceding : precedingSegments) {
        if (!preceding.empty()) return "," + segment;
    }
    return segment;
}

std::string formattedPlaceholderSegment(const std::optional<std::string>& placeholder,
                                        const std::optional<std::string>& title,
                                        const std::optional<std::string>& label,
                                        const std::optional<std::string>& value,
                                        const std::vector<std::string>& precedingSegments) {
    if (!isPresentText(placeholder) || placeholder == title || placeholder == label || placeholder == value) return "";
    // Here a title alone is enough for the comma, as in "3 text field City, Placeholder: Paris".
    bool afterOthers = title.has_value();
    for (const auto& preceding : precedingSegments) afterOthers = afterOthers || !preceding.empty();
    return (afterOthers ? ", Placeholder: " : " Placeholder: ") + *placeholder;
}

// Segments are computed before they are joined because the value and placeholder separators depend
// on which earlier segments came out empty. The body is finished before indentation and secondary
// actions are added, so it stays the same when only those change.
ElementLine renderElementLine(const ElementLineFacts& facts) {
    std::string body = std::to_string(facts.index);
    if (std::string roleText = shownRoleText(facts); !roleText.empty()) body += " " + roleText;

    std::string traits = facts.traits.empty() ? "" : " (" + joined(facts.traits, ", ") + ")";
    std::string title = facts.title ? " " + *facts.title : "";
    auto outlineSummary = outlineRowSummary(facts.role, facts.rows);
    std::string summary;
    // The count of visible rows takes the place of the element's own summary.
    if (outlineSummary) {
        summary = " " + *outlineSummary;
    } else if (facts.summary && facts.summaryOnLine) {
        summary = " " + *facts.summary;
    }
    std::string label = formattedLabelSegment(facts.label, facts.title, facts.linkTitle, facts.textLimit);
    std::string help = facts.help && facts.help != facts.title && facts.help != facts.label ? " Help: " + *facts.help : "";
    std::string url = formattedURLSegment(facts.role, facts.url, facts.title, facts.label);
    std::string identifier = displayIdentifierSegment(facts.role, facts.identifier, facts.title);
    // These are the segments printed between the title and the value; one added there belongs in
    // this list, in the placeholder's list and in the afterNames test.
    std::string value = formattedValueSegmentWithSeparator(
        formattedValueSegment(facts.role, facts.roleText, facts.title, facts.value), {label, help, url, identifier});
    std::string placeholder = formattedPlaceholderSegment(facts.placeholder, facts.title, facts.label, facts.value,
                                                          {label, help, url, identifier, value});
    std::string frame = facts.compact && facts.localFrame ? " Frame: " + renderedLocalFrame(*facts.localFrame) : "";

    body += traits + title + summary + label + help + url + identifier + value + placeholder + frame;
    // A negative depth is raised to 0, since the cast would otherwise turn it into an enormous tab
    // count.
    std::string line(static_cast<size_t>(std::max<int64_t>(facts.depth, 0)), '\t');
    line += body;
    if (!facts.secondaryActions.empty()) {
        // Traits and frame do not count, so an element with only a role and traits gets no comma
        // before its actions.
        bool afterNames = facts.title || outlineSummary || facts.summary || !label.empty() || !help.empty() ||
                          !url.empty() || !identifier.empty() || !value.empty() || !placeholder.empty();
        line += afterNames ? ", Secondary Actions: " : " Secondary Actions: ";
        line += joined(facts.secondaryActions, ", ");
    }
    return {std::move(line), std::move(body)};
}

// Negative depths are treated as in renderElementLine. Depth 1, index 7 and "Hello" give a tab
// followed by "7 text Hello".
std::string renderSyntheticTextLine(int64_t depth, int64_t index, std::string_view text) {
    std::string line(static_cast<size_t>(std::max<int64_t>(depth, 0)), '\t');
    line += std::to_string(index);
    line += " text ";
    line += text;
    return line;
}

}  // namespace tactory
