/*
 * Turns the facts gathered about one accessibility element into a line of text, and joins finished
 * lines with headers into the snapshot's text. renderElementLine gets one segment from each of
 * several small helpers. An empty string leaves the segment out, and a non-empty one brings its
 * own leading space or comma, so the pieces can simply be concatenated. The helpers compare fields
 * with each other to avoid showing the same text twice. Label, help, URL and identifier must be
 * formed before the value, and the value before the placeholder, because the separators depend on
 * what comes earlier.
 */
#include "TreeRendering.h"

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// Treats an absent text and an empty one alike, so neither leaves a dangling caption such as "
// Value: " in the line.
bool isPresentText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Picks the role word by precedence: the branches replace or clear the role text, and the compact
// flag then overrides them all. An empty result makes renderElementLine leave the role and its
// space out.
std::string shownRoleText(const ElementLineFacts& facts) {
    std::string shown = facts.roleText;
    if (facts.role == ax::role::menuBarItem) {
        shown.clear();
    } else if (facts.role != ax::role::link && facts.summary) {
        // Links are excluded here and keep their own role text even when they carry a summary.
        shown = "container";
    } else if (facts.role != ax::role::link && facts.roleText == "radio group" && facts.role == ax::role::radioGroup &&
               !facts.title && facts.label) {
        // The description carries the group's name.
        shown.clear();
    }
    // This comes last on purpose: a compact element with a summary reads "button", not
    // "container".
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

namespace {

// Tries the title sources in a fixed order, and the first case that applies ends the search. The
// role text arrives as a callable because finding it may cost further reads of the element; it is
// called only when no earlier case has returned.
template <class RoleText>
std::optional<std::string> displayTitle(const ElementReader& read, const AXElement& element, std::string_view role,
                                        RoleText roleText, const std::optional<std::string>& label,
                                        const std::optional<std::string>& identifier,
                                        const std::optional<std::string>& explicitValue,
                                        const std::vector<std::string>& rowTexts, const SnapshotTextLimit& textLimit) {
    if (auto title = read.stringValue(element, ax::attribute::title)) return cleanedDisplayText(*title, textLimit);
    // A row ends here either way: without row texts it has no title, and its label is not tried.
    if (role == ax::role::row) {
        if (rowTexts.empty()) return std::nullopt;
        return rowTexts.front();
    }
    // The identifier then serves as the title, and displayIdentifierSegment drops the " ID:"
    // segment that would repeat it. A list without an identifier goes on to the checks below.
    if ((role == ax::role::outline || role == ax::role::list) && identifier) return identifier;
    if ((role == ax::role::button || role == ax::role::popUpButton || role == ax::role::image || role == ax::role::group ||
         role == ax::role::unknown || role == ax::role::webArea) &&
        isPresentText(label)) {
        return cleanedDisplayText(*label, textLimit);
    }
    // The field's content becomes its title; formattedValueSegment later sees that title and value
    // are equal and leaves the value out.
    if (roleText() == "search text field") return explicitValue;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> preferredDisplayTitle(const ElementReader& read, const AXElement& element,
                                                 std::string_view role, const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit) {
    // Reads the subrole and the role description only when displayTitle calls it. Capturing by
    // reference is fine because the callable is not kept beyond this call.
    auto roleText = [&] { return read.roleDescription(element, role, read.stringValue(element, ax::attribute::subrole)); };
    return displayTitle(read, element, role, roleText, label, identifier, explicitValue, rowTexts, textLimit);
}

std::optional<std::string> preferredDisplayTitle(const ElementReader& read, const AXElement& element,
                                                 std::string_view role, std::string_view roleText,
                                                 const std::optional<std::string>& label,
                                                 const std::optional<std::string>& identifier,
                                                 const std::optional<std::string>& explicitValue,
                                                 const std::vector<std::string>& rowTexts,
                                                 const SnapshotTextLimit& textLimit) {
    auto knownRoleText = [roleText] { return roleText; };
    return displayTitle(read, element, role, knownRoleText, label, identifier, explicitValue, rowTexts, textLimit);
}

// For example, "a[1]" becomes "a\[1\]", so a bracket in the text cannot end the link text early.
// The four extra bytes reserved are just room for a few escapes; the string grows if it needs
// more.
std::string escapedLinkText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\\' || c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

// Needs a URL first, then takes the label, title or value, in that order, whichever is the first
// to be non-empty after cleaning. If none is left there is no link text at all, rather than a link
// with empty brackets.
std::optional<std::string> markdownLinkText(const ElementReader& read, const AXElement& element,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& value,
                                            const SnapshotTextLimit& textLimit) {
    auto url = read.urlValue(element, ax::attribute::url, textLimit);
    if (!url) return std::nullopt;
    for (const auto* candidate : {&label, &title, &value}) {
        if (!*candidate) continue;
        std::string text = cleanedDisplayText(**candidate, textLimit);
        if (!text.empty()) return "[" + escapedLinkText(text) + "](" + *url + ")";
    }
    return std::nullopt;
}

std::optional<std::string> outlineRowSummary(const ElementReader& read, const AXElement& element,
                                             std::string_view role) {
    if (role != ax::role::outline && role != ax::role::list) return std::nullopt;
    auto rows = read.copyArray(element, ax::attribute::rows);
    if (!rows || rows->empty()) return std::nullopt;
    auto visible = read.visibleRows(*rows, element);
    // With no visible rows, size() - 1 would wrap around to a huge number, so that case must leave
    // here. When all rows are visible there is nothing to tell. With 12 of 40 rows visible the
    // result is "(showing 0-11 of 40 items)".
    if (visible.empty() || visible.size() >= rows->size()) return std::nullopt;
    return "(showing 0-" + std::to_string(visible.size() - 1) + " of " + std::to_string(rows->size()) + " items)";
}

// Compares the label with the title both before and after cleaning, since the title may itself be
// cleaned text and then differ from the raw label.
std::string formattedLabelSegment(const std::optional<std::string>& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& linkText, const SnapshotTextLimit& textLimit) {
    if (!label || label == title) return "";
    std::string cleaned = cleanedDisplayText(*label, textLimit);
    if (cleaned.empty() || cleaned == title) return "";
    // A link whose text is the description already shows it.
    if (linkText && linkText->starts_with("[" + escapedLinkText(cleaned) + "](")) return "";
    return " Description: " + cleaned;
}

// Reads the role from the element itself, so it can be called without knowing the role. A URL that
// already serves as title or label is not repeated.
std::string formattedURLSegment(const ElementReader& read, const AXElement& element,
                                const std::optional<std::string>& title, const std::optional<std::string>& label,
                                const SnapshotTextLimit& textLimit) {
    if (read.stringValue(element, ax::attribute::role) != ax::role::webArea) return "";
    auto url = read.urlValue(element, ax::attribute::url, textLimit);
    if (!url || url == title || url == label) return "";
    return ", URL: " + *url;
}

std::string displayIdentifierSegment(std::string_view role, const std::optional<std::string>& identifier,
                                     const std::optional<std::string>& title) {
    if (!identifier) return "";
    if ((role == ax::role::outline || role == ax::role::list) && title == identifier) return "";
    return " ID: " + *identifier;
}

// The order of the checks decides the form: untitled static text shows its bare value, a search
// field whose value is already the title shows none, and three role texts go without the caption.
// Everything else gets " Value: ".
std::string formattedValueSegment(std::string_view role, std::string_view roleText,
                                  const std::optional<std::string>& title, const std::optional<std::string>& value) {
    if (!isPresentText(value)) return "";
    if (!title && role == ax::role::staticText) return " " + *value;
    if (roleText == "search text field" && title && title == value) return "";
    if (roleText == "scroll bar" || roleText == "value indicator" || roleText == "text entry area") return " " + *value;
    return " Value: " + *value;
}

// Puts a comma before a captioned value when an earlier segment is non-empty, as in " Description:
// Volume, Value: 3". The caller does not pass the title among these segments, so a value directly
// after the title has no comma: "4 slider Volume Value: 3".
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
    // Unlike for the value, a title alone is enough here to call for the comma.
    bool afterOthers = title.has_value();
    for (const auto& preceding : precedingSegments) afterOthers = afterOthers || !preceding.empty();
    return (afterOthers ? ", Placeholder: " : " Placeholder: ") + *placeholder;
}

// Reads the element again through outlineRowSummary and, for web areas, formattedURLSegment; all
// else comes from the facts.
ElementLine renderElementLine(const ElementReader& read, const ElementLineFacts& facts) {
    std::string body = std::to_string(facts.index);
    if (std::string roleText = shownRoleText(facts); !roleText.empty()) body += " " + roleText;

    std::string traits = facts.traits.empty() ? "" : " (" + joined(facts.traits, ", ") + ")";
    std::string title = facts.title ? " " + *facts.title : "";
    auto outlineSummary = outlineRowSummary(read, facts.element, facts.role);
    std::string summary;
    // The count of visible rows takes precedence over a text summary. The latter appears on this
    // line only when summaryOnLine is set.
    if (outlineSummary) {
        summary = " " + *outlineSummary;
    } else if (facts.summary && facts.summaryOnLine) {
        summary = " " + *facts.summary;
    }
    std::string label = formattedLabelSegment(facts.label, facts.title, facts.linkTitle, facts.textLimit);
    std::string help = facts.help && facts.help != facts.title && facts.help != facts.label ? " Help: " + *facts.help : "";
    // Only web areas show a URL segment; the role is known, so other elements skip the read.
    std::string url = facts.role == ax::role::webArea
                          ? formattedURLSegment(read, facts.element, facts.title, facts.label, facts.textLimit)
                          : "";
    std::string identifier = displayIdentifierSegment(facts.role, facts.identifier, facts.title);
    std::string value = formattedValueSegmentWithSeparator(
        formattedValueSegment(facts.role, facts.roleText, facts.title, facts.value), {label, help, url, identifier});
    std::string placeholder = formattedPlaceholderSegment(facts.placeholder, facts.title, facts.label, facts.value,
                                                          {label, help, url, identifier, value});
    std::string frame = facts.compact && facts.localFrame ? " Frame: " + renderedLocalFrame(*facts.localFrame) : "";

    body += traits + title + summary + label + help + url + identifier + value + placeholder + frame;
    // A negative depth cast to size_t would ask for an enormous string, so it is clamped to zero
    // tabs.
    std::string line(static_cast<size_t>(std::max<int64_t>(facts.depth, 0)), '\t');
    line += body;
    if (!facts.secondaryActions.empty()) {
        // Role, traits and frame do not count as names here. A summary does count even when it is
        // not shown on this line.
        bool afterNames = facts.title || outlineSummary || facts.summary || !label.empty() || !help.empty() ||
                          !url.empty() || !identifier.empty() || !value.empty() || !placeholder.empty();
        line += afterNames ? ", Secondary Actions: " : " Secondary Actions: ";
        line += joined(facts.secondaryActions, ", ");
    }
    return {std::move(line), std::move(body)};
}

// For depth 2, index 7 and the text "Hello" this gives two tabs followed by "7 text Hello". The
// depth is clamped as in renderElementLine.
std::string renderSyntheticTextLine(int64_t depth, int64_t index, std::string_view text) {
    std::string line(static_cast<size_t>(std::max<int64_t>(depth, 0)), '\t');
    line += std::to_string(index);
    line += " text ";
    line += text;
    return line;
}

// The style argument is unnamed and has no effect. Each tree line is preceded by its newline, so
// the text does not end in one when nothing follows the tree.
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
    // At most one closing line is written: a non-empty selection takes precedence over the focused
    // element.
    if (selectedText && !selectedText->empty()) {
        text += "\n\nSelected text: [" + *selectedText + "]";
    } else if (focusedSummary) {
        text += "\n\nThe focused UI element is " + *focusedSummary + ".";
    }
    return text;
}

}  // namespace tactory
