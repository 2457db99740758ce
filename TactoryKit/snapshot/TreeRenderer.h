#pragma once

// The depth-first walk of a window's accessibility tree: which elements get a numbered line, in
// which order and with which facts. It follows the visible rows of long lists, leaves out empty
// wrapper groups, folds containers that only hold text into one line, shows small clickable groups
// as buttons, and stays within the node and depth budgets.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessibilitySnapshot.h"
#include "ElementLine.h"
#include "AccessibilityValue.h"
#include "ElementAttributes.h"
#include "Geometry.h"
#include "SnapshotLimits.h"

namespace tactory {

struct RenderContext {
    std::optional<Rect> windowBounds;
    std::optional<AXElement> focusedElement;
    SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
    AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults();
};

std::vector<std::string> childTraversalAttributes(const std::optional<std::string>& role, bool hasRows,
                                                  bool hasVisibleChildren);
bool shouldRenderCompactGenericActionTarget(std::string_view role, bool hasPrimaryClickAction,
                                            const std::optional<Rect>& localFrame, bool hasActionableLinkDescendant);
bool shouldMergeTextOnlySiblings(const std::vector<std::string>& texts);

// The walk's reads beyond one element: children, link searches and the texts of summaries.
class TreeReader : public ElementReader {
public:
    using ElementReader::ElementReader;

    // The children of an element: its children, visible rows, contents and visible children, each
    // once; never the system menu of the menu bar.
    std::vector<AXElement> childElements(const AXElement& element) const;
    // The same for an element whose role the caller has read already; `rowCounts`, when given,
    // receives how many rows the element has and how many of them are visible (left alone without rows).
    std::vector<AXElement> childElements(const AXElement& element, const std::optional<std::string>& role,
                                         RowCounts* rowCounts = nullptr) const;
    // 0 for a web area; the distance to the nearest web-area ancestor otherwise; absent outside web content.
    std::optional<int64_t> webAreaDepth(std::string_view role, const std::vector<AXElement>& ancestors) const;

    bool containsActionableLinkDescendant(const std::vector<AXElement>& children, const SnapshotTextLimit& textLimit,
                                          const std::vector<AXElement>& ancestors, int64_t depth) const;
    std::optional<std::string> summarizedGenericText(const AXElement& element, std::string_view role,
                                                     const std::vector<AXElement>& childElements,
                                                     const SnapshotTextLimit& textLimit, size_t minimumTextCount) const;
    bool isPlainGenericTextContainer(const AXElement& element, const std::vector<AXElement>& children,
                                     int64_t depth) const;
    std::vector<std::string> descendantTextsForSummary(const AXElement& element, int64_t depth,
                                                       const SnapshotTextLimit& textLimit) const;
    std::optional<std::string> summaryTextForLink(const AXElement& link, const SnapshotTextLimit& textLimit) const;
    std::vector<AXElement> summaryImageDescendants(const AXElement& element, int64_t depth) const;
    std::vector<std::string> flattenedRowTexts(const AXElement& row, const SnapshotTextLimit& textLimit) const;
    std::vector<std::string> descendantTexts(const AXElement& element, int64_t depth,
                                             const SnapshotTextLimit& textLimit) const;

private:
    std::vector<AXElement> childrenAttribute(const AXElement& element) const;
    void collectSummaryImages(const AXElement& element, int64_t depth, std::vector<AXElement>& images) const;
};

class TreeRenderer : public TreeReader {
public:
    TreeRenderer(Accessibility& accessibility, RenderContext context)
        : TreeReader(accessibility), context(std::move(context)) {}

    // Visits one element and its subtree; `ancestors` runs from the walk's root to the parent.
    void render(const AXElement& element, int64_t depth, const std::vector<AXElement>& ancestors);
    // Adds a numbered "text" line showing a container's summary.
    void renderSyntheticText(const std::string& text, const AXElement& representedBy, int64_t depth);
    std::vector<AXElement> children(const AXElement& element) const;

    RenderContext context;
    int64_t nextIndex = 0;
    std::vector<std::string> lines;
    std::map<int64_t, std::shared_ptr<const ElementRecord>> records;
    std::optional<std::string> focusedSummary;

private:
    // Visits with `path_` holding the ancestors (and `pathRoles_` their roles) of `element`.
    void visit(const AXElement& element, int64_t depth);
    void visitChildren(const std::vector<AXElement>& children, int64_t depth, const AXElement& parent,
                       const std::string& parentRole);

    std::vector<AXElement> path_;
    std::vector<std::string> pathRoles_;
};

}  // namespace tactory
