#include "TreeRenderer.h"

#include <algorithm>
#include <unordered_set>

#include "AccessibilityVocabulary.h"
#include "ElementActionNames.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"
#include "ElementLine.h"

namespace tactory {
namespace {

// Depth limits of the searches that read elements without numbering them.
constexpr int64_t linkSearchDepthLimit = 7;
constexpr int64_t summaryTextDepthLimit = 7;
constexpr int64_t rowTextDepthLimit = 3;
constexpr int64_t summaryImageDepthLimit = 3;
// Compared with the depth of the container being examined, starting at 0: groups may nest three
// deep below the first one, and a fourth level makes the whole container count as not plain.
constexpr int64_t nestedTextContainerDepthLimit = 2;
// The most ancestors one visit may have, whatever the depth budget says: skipped wrapper groups do
// not add depth, so a chain of them must not exhaust the stack.
constexpr size_t maximumPathLength = 512;

bool containsElement(const std::vector<AXElement>& elements, const AXElement& element) {
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

size_t skipDigits(std::string_view text, size_t at) {
    while (at < text.size() && isAsciiDigit(text[at])) ++at;
    return at;
}
size_t skipSpaces(std::string_view text, size_t at) {
    while (at < text.size() && isAsciiSpace(text[at])) ++at;
    return at;
}

// A counter such as "3 / 10": digits, optional blanks, a slash, optional blanks, digits.
bool isCounterText(std::string_view text) {
    // For "3 / 10" the positions run 1 after the first digits, 2 at the slash, 4 at the next
    // digits and 6 at the end, which equals the text's length. Trailing text of any sort fails the
    // last test.
    size_t at = skipDigits(text, 0);
    if (at == 0) return false;
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != '/') return false;
    at = skipSpaces(text, at + 1);
    size_t digitsStart = at;
    at = skipDigits(text, at);
    return at > digitsStart && at == text.size();
}

// A clock time "9:30" or "09:30" starting at `at`; returns the position after it.
std::optional<size_t> clockTimeEnd(std::string_view text, size_t at) {
    // One or two hour digits and exactly two minute digits are required: "9:30" ends at 4, while
    // "123:45" and "9:305" give no time.
    size_t hoursEnd = skipDigits(text, at);
    if (hoursEnd == at || hoursEnd - at > 2) return std::nullopt;
    if (hoursEnd >= text.size() || text[hoursEnd] != ':') return std::nullopt;
    size_t minutesEnd = skipDigits(text, hoursEnd + 1);
    if (minutesEnd - (hoursEnd + 1) != 2) return std::nullopt;
    return minutesEnd;
}

// A time range such as "9:30 - 10:00".
bool isTimeRangeText(std::string_view text) {
    // "9:30 - 10:00" has its first time end at 4, the dash at 5 and the second time run from 7 to
    // 12, the full length. Text after the second time rules the range out.
    auto first = clockTimeEnd(text, 0);
    if (!first) return false;
    size_t at = skipSpaces(text, *first);
    if (at >= text.size() || text[at] != '-') return false;
    at = skipSpaces(text, at + 1);
    auto second = clockTimeEnd(text, at);
    return second && *second == text.size();
}

void appendUnique(std::vector<AXElement>& into, const AXElement& element) {
    if (!containsElement(into, element)) into.push_back(element);
}

// A list of elements, each at most once, in the order first added. Short lists are scanned; once a
// list grows long its elements are also kept in a hash set, so that a window with a flat list of
// 100,000 children costs time in proportion to them, not to their square.
class UniqueElements {
public:
    bool add(const AXElement& element) {
        // An empty set marks the scanning phase. The element that brings the list to scanLimit
        // copies the whole list into the set, and from then on the set alone answers whether an
        // element is present, so both must grow together.
        if (seen_.empty()) {
            if (containsElement(elements_, element)) return false;
            elements_.push_back(element);
            if (elements_.size() == scanLimit) seen_.insert(elements_.begin(), elements_.end());
            return true;
        }
        if (!seen_.insert(element).second) return false;
        elements_.push_back(element);
        return true;
    }
    bool contains(const AXElement& element) const {
        return seen_.empty() ? containsElement(elements_, element) : seen_.count(element) > 0;
    }
    // Moves the list out, so the object is not to be used for further adds afterwards.
    std::vector<AXElement> take() { return std::move(elements_); }

private:
    static constexpr size_t scanLimit = 32;
    std::vector<AXElement> elements_;
    std::unordered_set<AXElement, AXElementHash> seen_;
};

}  // namespace

// A failed read gives an empty list, so the searches below treat such an element as a leaf.
std::vector<AXElement> TreeReader::childrenAttribute(const AXElement& element) const {
    return copyArray(element, ax::attribute::children).value_or(std::vector<AXElement>{});
}

// Collects images depth first and stops once four are held. An image is not searched for further
// images, and starting at depth 0 the search reaches four levels below the element.
void TreeReader::collectSummaryImages(const AXElement& element, int64_t depth, std::vector<AXElement>& images) const {
    if (depth > summaryImageDepthLimit) return;
    for (const auto& child : childrenAttribute(element)) {
        if (images.size() > 3) return;
        if (stringValue(child, ax::attribute::role) == ax::role::image) {
            appendUnique(images, child);
        } else {
            collectSummaryImages(child, depth + 1, images);
        }
    }
}

// Names the attributes to read, in the order their elements will appear. When rows or visible
// children describe the container, the plain children list is left out, because it could bring
// back entries that those narrower lists leave out.
std::vector<std::string> childTraversalAttributes(const std::optional<std::string>& role, bool hasRows,
                                                  bool hasVisibleChildren) {
    if ((hasRows && role && ax::isRowContainerRole(*role)) || (hasVisibleChildren && role == ax::role::list)) {
        return {std::string(ax::attribute::rows), std::string(ax::attribute::contents), std::string(ax::attribute::visibleChildren)};
    }
    return {std::string(ax::attribute::children), std::string(ax::attribute::rows), std::string(ax::attribute::contents),
            std::string(ax::attribute::visibleChildren)};
}

std::vector<AXElement> TreeReader::childElements(const AXElement& element) const {
    return childElements(element, stringValue(element, ax::attribute::role));
}

// Joins several child lists into one without duplicates. An element found under two attributes
// keeps the place of its first appearance, so the attribute order decides the order of the lines.
std::vector<AXElement> TreeReader::childElements(const AXElement& element, const std::optional<std::string>& role,
                                                 RowCounts* rowCounts) const {
    // Both lists are read up front because whether they are empty decides which attributes are
    // traversed; the loop then reuses them instead of reading again.
    auto rows = copyArray(element, ax::attribute::rows).value_or(std::vector<AXElement>{});
    auto visibleChildren = copyArray(element, ax::attribute::visibleChildren).value_or(std::vector<AXElement>{});
    bool isMenuBar = role == ax::role::menuBar;
    UniqueElements result;
    for (const auto& attribute : childTraversalAttributes(role, !rows.empty(), !visibleChildren.empty())) {
        std::vector<AXElement> found;
        if (attribute == ax::attribute::rows) {
            if (!rows.empty()) found = visibleRows(rows, element);
            // Records the total beside the number of rows kept, before duplicates are removed. An
            // element without rows gives 0 and 0; if the attribute is not traversed, the caller's
            // counts stay as they were.
            if (rowCounts) *rowCounts = {rows.size(), found.size()};
        } else if (attribute == ax::attribute::visibleChildren) {
            found = visibleChildren;
        } else {
            found = copyArray(element, attribute).value_or(std::vector<AXElement>{});
        }
        for (const auto& child : found) {
            if (result.contains(child)) continue;
            // The system menu is never part of the app's menu bar.
            if (isMenuBar && stringValue(child, ax::attribute::title) == "Apple") continue;
            result.add(child);
        }
    }
    return result.take();
}

std::vector<AXElement> TreeRenderer::children(const AXElement& element) const { return childElements(element); }

// Counts steps up to a web area, with ancestors ordered from the root down. The outermost web area
// wins: for a window, a web area and a group as ancestors the result is 3 - 1 = 2.
std::optional<int64_t> TreeReader::webAreaDepth(std::string_view role, const std::vector<AXElement>& ancestors) const {
    if (role == ax::role::webArea) return 0;
    for (size_t i = 0; i < ancestors.size(); ++i) {
        if (stringValue(ancestors[i], ax::attribute::role) == ax::role::webArea) return static_cast<int64_t>(ancestors.size() - i);
    }
    return std::nullopt;
}

// Searches depth first for a link that has a URL; a link without one is searched like any other
// element. The depth starts at 0 for the given children, so eight levels are examined.
bool TreeReader::containsActionableLinkDescendant(const std::vector<AXElement>& children,
                                                  const SnapshotTextLimit& textLimit,
                                                  const std::vector<AXElement>& ancestors, int64_t depth) const {
    if (depth > linkSearchDepthLimit) return false;
    for (const auto& child : children) {
        if (containsElement(ancestors, child)) continue;
        if (stringValue(child, ax::attribute::role) == ax::role::link && urlValue(child, ax::attribute::url, textLimit)) return true;
        // Each branch gets its own copy of the path. Only true ancestors are skipped as cycles,
        // while an element reachable through two siblings is still searched in both.
        auto path = ancestors;
        path.push_back(child);
        if (containsActionableLinkDescendant(childElements(child), textLimit, path, depth + 1)) return true;
    }
    return false;
}

// Accepts a clickable generic container of small size, up to and including 240 by 120 points. A
// link below rules it out, because that link needs a line of its own to be addressed.
bool shouldRenderCompactGenericActionTarget(std::string_view role, bool hasPrimaryClickAction,
                                            const std::optional<Rect>& localFrame, bool hasActionableLinkDescendant) {
    if (!hasPrimaryClickAction || hasActionableLinkDescendant || !ax::isGenericContainerRole(role) || !localFrame) {
        return false;
    }
    double width = localFrame->size.width;
    double height = localFrame->size.height;
    return width > 0 && width <= 240 && height > 0 && height <= 120;
}

// Tells whether a subtree holds nothing but text, images, links that can be summarised and groups
// of these. Anything else, such as a button, would lose its own number if the subtree were folded
// into one line. An empty child list counts as plain.
bool TreeReader::isPlainGenericTextContainer(const AXElement& element, const std::vector<AXElement>& children,
                                             int64_t depth) const {
    (void)element;
    for (const auto& child : children) {
        std::string role = stringValue(child, ax::attribute::role).value_or("");
        if (role == ax::role::staticText || role == ax::role::image) continue;
        // Only the presence of a link text matters here, so the default text limit serves.
        if (role == ax::role::link && summaryTextForLink(child, SnapshotTextLimit::defaults())) continue;
        if (ax::isGenericContainerRole(role)) {
            // A clickable nested group must stay a separate target, so it prevents the merge.
            if (hasPrimaryClickAction(copyActions(child).value_or(std::vector<std::string>{}))) return false;
            if (depth > nestedTextContainerDepthLimit) return false;
            if (!isPlainGenericTextContainer(child, childrenAttribute(child), depth + 1)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Gathers texts in reading order. A link with text and a URL becomes one Markdown piece, and a
// text element yields its value or else its title; in both cases the children are not read, which
// avoids repeating the same words.
std::vector<std::string> TreeReader::descendantTextsForSummary(const AXElement& element, int64_t depth,
                                                               const SnapshotTextLimit& textLimit) const {
    if (depth > summaryTextDepthLimit) return {};
    auto role = stringValue(element, ax::attribute::role);
    if (role == ax::role::link) {
        if (auto link = summaryTextForLink(element, textLimit)) return {*link};
    }
    if (role == ax::role::staticText || role == ax::role::textField) {
        if (auto value = sanitizedValue(element, textLimit); value && !value->empty()) return {*value};
        if (auto title = stringValue(element, ax::attribute::title)) {
            std::string cleaned = cleanedDisplayText(*title, textLimit);
            // A title that cleans to nothing ends the branch here. Only a text element with
            // neither a usable value nor a title falls through to its children.
            if (cleaned.empty()) return {};
            return {cleaned};
        }
    }
    std::vector<std::string> texts;
    for (const auto& child : childrenAttribute(element)) {
        auto childTexts = descendantTextsForSummary(child, depth + 1, textLimit);
        texts.insert(texts.end(), childTexts.begin(), childTexts.end());
    }
    return texts;
}

// Builds the link text from the children alone. Without a URL or any text there is no result, and
// the callers then treat the link as an ordinary element.
std::optional<std::string> TreeReader::summaryTextForLink(const AXElement& link,
                                                          const SnapshotTextLimit& textLimit) const {
    auto url = urlValue(link, ax::attribute::url, textLimit);
    if (!url) return std::nullopt;
    std::string joinedText;
    for (const auto& child : childrenAttribute(link)) {
        for (const auto& text : descendantTextsForSummary(child, 0, textLimit)) {
            if (!joinedText.empty()) joinedText += ' ';
            joinedText += text;
        }
    }
    std::string text = cleanedDisplayText(joinedText, textLimit);
    if (text.empty()) return std::nullopt;
    return markdownLink(text, *url);
}

bool shouldMergeTextOnlySiblings(const std::vector<std::string>& texts) {
    // Date-and-time pickers, counters and time ranges stay separate lines.
    bool hasDate = std::find(texts.begin(), texts.end(), "日期") != texts.end();
    bool hasTime = std::find(texts.begin(), texts.end(), "时间") != texts.end();
    if (hasDate && hasTime) return false;
    if (std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return isCounterText(text); })) return false;
    if (std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return isTimeRangeText(text); })) return false;
    // At most eight texts with 220 characters in total are merged, counted as graphemes and
    // without the joining spaces: eight texts of 27 make 216 and merge, eight of 28 make 224 and
    // do not.
    if (texts.size() >= 9) return false;
    int64_t characters = 0;
    for (const auto& text : texts) characters += graphemeCount(text);
    return characters < 221;
}

// Folds a generic container into one text, or returns nothing so that the caller renders its
// children separately. The checks run from cheap to costly, and the texts are gathered only once
// the subtree is known to be plain.
std::optional<std::string> TreeReader::summarizedGenericText(const AXElement& element, std::string_view role,
                                                             const std::vector<AXElement>& childElements,
                                                             const SnapshotTextLimit& textLimit,
                                                             size_t minimumTextCount) const {
    if (!ax::isGenericContainerRole(role) || childElements.empty()) return std::nullopt;
    if (!isPlainGenericTextContainer(element, childElements, 0)) return std::nullopt;
    auto texts = descendantTextsForSummary(element, 0, textLimit);
    if (texts.size() < minimumTextCount || !shouldMergeTextOnlySiblings(texts)) return std::nullopt;
    std::string joinedText;
    for (const auto& text : texts) {
        if (!joinedText.empty()) joinedText += ' ';
        joinedText += text;
    }
    std::string summary = cleanedDisplayText(joinedText, textLimit);
    std::string spaced;
    // Adds a second blank after a free-standing colon, so "Size : 4" becomes "Size :  4". Copying
    // byte by byte is harmless to UTF-8, since the ASCII pattern cannot match inside a longer
    // character.
    for (size_t at = 0; at < summary.size();) {
        if (summary.compare(at, 3, " : ") == 0) {
            spaced += " :  ";
            at += 3;
        } else {
            spaced += summary[at++];
        }
    }
    if (spaced.empty()) return std::nullopt;
    return spaced;
}

std::vector<AXElement> TreeReader::summaryImageDescendants(const AXElement& element, int64_t depth) const {
    std::vector<AXElement> images;
    collectSummaryImages(element, depth, images);
    if (images.size() > 4) images.resize(4);
    return images;
}

std::vector<std::string> TreeReader::descendantTexts(const AXElement& element, int64_t depth,
                                                     const SnapshotTextLimit& textLimit) const {
    if (depth > rowTextDepthLimit) return {};
    std::vector<std::string> texts;
    auto role = stringValue(element, ax::attribute::role);
    auto children = childrenAttribute(element);
    // A cell without children holds its words itself (a browser's table cells).
    bool wordsOfItsOwn = role == ax::role::staticText || role == ax::role::textField || (role == ax::role::cell && children.empty());
    if (wordsOfItsOwn) {
        if (auto value = sanitizedValue(element, textLimit)) {
            texts.push_back(*value);
        } else if (auto title = stringValue(element, ax::attribute::title)) {
            texts.push_back(cleanedDisplayText(*title, textLimit));
        }
    }
    for (const auto& child : children) {
        auto childTexts = descendantTexts(child, depth + 1, textLimit);
        texts.insert(texts.end(), childTexts.begin(), childTexts.end());
    }
    return texts;
}

// Returns the row's distinct texts in order of first appearance: cells reading "A", "3", "A" give
// "A", "3". Duplicates must go because the search can meet the same text in a cell and again in
// its child.
std::vector<std::string> TreeReader::flattenedRowTexts(const AXElement& row, const SnapshotTextLimit& textLimit) const {
    std::vector<std::string> result;
    for (const auto& child : childrenAttribute(row)) {
        for (const auto& text : descendantTexts(child, 0, textLimit)) {
            std::string cleaned = cleanedDisplayText(text, textLimit);
            if (cleaned.empty() || std::find(result.begin(), result.end(), cleaned) != result.end()) continue;
            result.push_back(std::move(cleaned));
        }
    }
    return result;
}

// Starts a walk below the given ancestors, listed root first. The path is cleared afterwards, but
// the counter, lines and records are kept, so another call continues the numbering and shares the
// node budget.
void TreeRenderer::render(const AXElement& element, int64_t depth, const std::vector<AXElement>& ancestors) {
    path_ = ancestors;
    pathRoles_.clear();
    for (const auto& ancestor : ancestors) pathRoles_.push_back(stringValue(ancestor, ax::attribute::role).value_or(""));
    visit(element, depth);
    path_.clear();
    pathRoles_.clear();
}

void TreeRenderer::visit(const AXElement& element, int64_t depth) {
    const auto& limits = context.treeLimits;
    const auto& textLimit = context.textLimit;
    if (nextIndex >= limits.maxNodeCount || depth >= limits.maxDepth) return;
    if (element.isNull() || path_.size() >= maximumPathLength || containsElement(path_, element)) return;
    bool inWebContent = std::find(pathRoles_.begin(), pathRoles_.end(), ax::role::webArea) != pathRoles_.end();

    ElementLineFacts facts;
    facts.depth = depth;
    facts.textLimit = textLimit;
    facts.role = stringValue(element, ax::attribute::role).value_or(std::string(ax::role::unknown));
    // Later reads reuse the role and role text read here instead of reading them again.
    facts.roleText = oneLineText(roleDescriptionReadingSubrole(element, facts.role));
    if (auto label = stringValue(element, ax::attribute::description)) facts.label = cleanedDisplayText(*label, textLimit);
    if (auto help = stringValue(element, ax::attribute::help)) facts.help = cleanedDisplayText(*help, textLimit);
    auto valueAndTraits = displayedValueAndTraits(element, textLimit, facts.role, facts.roleText);
    facts.value = std::move(valueAndTraits.value);
    if (auto identifier = stringValue(element, ax::attribute::identifier); identifier && !identifier->starts_with("_NS:")) {
        facts.identifier = oneLineText(*identifier);
    }
    facts.traits = std::move(valueAndTraits.traits);
    auto actions = copyActions(element).value_or(std::vector<std::string>{});
    bool primary = hasPrimaryClickAction(actions);
    facts.secondaryActions = meaningfulActions(actions, facts.role);
    for (auto& action : facts.secondaryActions) action = oneLineText(action);
    for (std::string_view attribute : {ax::attribute::placeholderValue, ax::attribute::placeholder}) {
        if (auto placeholder = stringValue(element, attribute)) {
            std::string cleaned = cleanedDisplayText(*placeholder, textLimit);
            if (!cleaned.empty()) {
                facts.placeholder = cleaned;
                break;
            }
        }
    }
    inWebContent = inWebContent || facts.role == ax::role::webArea;
    facts.localFrame = resolveLocalFrame(element, context.windowBounds);
    if (facts.role == ax::role::row) facts.rowTexts = flattenedRowTexts(element, textLimit);
    std::vector<AXElement> kids = childElements(element, facts.role, &facts.rows);

    bool generic = ax::isGenericContainerRole(facts.role);
    bool linkBelow = false;
    if (generic && primary) {
        linkBelow = containsActionableLinkDescendant(kids, textLimit, {}, 0);
        facts.compact = shouldRenderCompactGenericActionTarget(facts.role, primary, facts.localFrame, linkBelow);
    }
    std::vector<AXElement> images;
    if (!linkBelow) {
        facts.summary = summarizedGenericText(element, facts.role, kids, textLimit, facts.compact ? 1 : 2);
        if (facts.summary) images = summaryImageDescendants(element, 0);
    }
    bool imagesAsChildren = facts.summary && !facts.compact && !images.empty();
    facts.summaryOnLine = facts.summary && !imagesAsChildren;

    if (facts.role == ax::role::link || facts.role == ax::role::webArea) {
        facts.url = urlValue(element, ax::attribute::url, textLimit);
    }
    facts.title = preferredDisplayTitle(stringValue(element, ax::attribute::title), facts.role, facts.roleText,
                                        facts.label, facts.identifier, facts.value, facts.rowTexts, textLimit);
    if (facts.role == ax::role::link) {
        facts.linkTitle = markdownLinkText(facts.url, facts.title, facts.label, facts.value, textLimit);
        if (facts.linkTitle) facts.title = facts.linkTitle;
    }
    // A menu bar item shows its menu only while the menu is open (the item is selected then).
    bool noChildren = (facts.role == ax::role::menuBarItem && boolValue(element, ax::attribute::selected) != true) ||
                      (facts.role == ax::role::link && facts.title && facts.title->starts_with("[")) ||
                      facts.summary.has_value();

    // Wrapper groups without anything to show give their place to their children.
    if (generic && !facts.compact && !facts.summary && (kids.size() < 2 || !inWebContent)) {
        bool unnamed = !facts.title && !facts.label && !facts.identifier && !facts.value &&
                       facts.secondaryActions.empty();
        bool plainTraits = facts.traits.empty() ||
                           (kids.size() == 1 && facts.traits == std::vector<std::string>{"settable", "string"});
        if (unnamed && plainTraits) {
            visitChildren(kids, depth, element, facts.role);
            return;
        }
    }

    facts.index = nextIndex++;
    ElementLine rendered = renderElementLine(facts);
    lines.push_back(rendered.line);
    auto record = std::make_shared<ElementRecord>();
    record->index = facts.index;
    record->identifier = facts.identifier;
    record->element = element;
    record->localFrame = facts.localFrame;
    record->role = facts.role;
    record->rawActions = actions;
    record->prettyActions = facts.secondaryActions;
    records[facts.index] = std::move(record);
    if (context.focusedElement && *context.focusedElement == element) focusedSummary = rendered.body;

    if (facts.role == ax::role::row && boolValue(element, ax::attribute::selected) != true) {
        // An unselected row shows its other cell texts as plain lines and hides its children.
        for (size_t i = 1; i < facts.rowTexts.size(); ++i) lines.push_back(facts.rowTexts[i]);
        return;
    }
    if (imagesAsChildren) {
        renderSyntheticText(*facts.summary, element, depth + 1);
        visitChildren(images, depth + 1, element, facts.role);
        return;
    }
    if (noChildren) return;
    visitChildren(kids, depth + 1, element, facts.role);
}

// Keeps path_ and pathRoles_ the same length: both are pushed before the children and popped after
// them. The role is passed in so that it need not be read again for each child.
void TreeRenderer::visitChildren(const std::vector<AXElement>& children, int64_t depth, const AXElement& parent,
                                 const std::string& parentRole) {
    path_.push_back(parent);
    pathRoles_.push_back(parentRole);
    for (const auto& child : children) visit(child, depth);
    path_.pop_back();
    pathRoles_.pop_back();
}

// Gives the summary text a number from the shared budget. Its record points to the container it
// came from, with that container's frame, and is marked synthetic since no element of its own
// exists; role and actions are left unset.
void TreeRenderer::renderSyntheticText(const std::string& text, const AXElement& representedBy, int64_t depth) {
    if (nextIndex >= context.treeLimits.maxNodeCount || depth >= context.treeLimits.maxDepth) return;
    int64_t index = nextIndex++;
    lines.push_back(renderSyntheticTextLine(depth, index, text));
    auto record = std::make_shared<ElementRecord>();
    record->index = index;
    record->element = representedBy;
    record->localFrame = resolveLocalFrame(representedBy, context.windowBounds);
    record->isSyntheticText = true;
    records[index] = std::move(record);
}

}  // namespace tactory
