#include "AtspiTreeHitTest.h"

#include <atspi/atspi-constants.h>

namespace tactory {
namespace {

// The most objects one search looks at.
constexpr size_t maximumVisited = 20000;

bool holds(const std::optional<Rect>& frame, Point point) {
    return frame && frame->width() > 0 && frame->height() > 0 && point.x >= frame->minX() && point.x < frame->maxX() &&
           point.y >= frame->minY() && point.y < frame->maxY();
}

struct Search {
    const AtspiNodeLookup& nodeAt;
    Point point;
    const std::function<bool(const AtspiNode&, const AtspiNode&)>& walked;
    size_t visited = 0;
    // The best object so far: deepest non-container, else deepest container.
    const AtspiNode* best = nullptr;
    int bestDepth = -1;
    bool bestIsContainer = true;

    void consider(const AtspiNode& node, int depth) {
        bool container = isAtspiHitTestContainer(node);
        bool better = best == nullptr || (bestIsContainer && !container) ||
                      (bestIsContainer == container && depth > bestDepth);
        if (!better) return;
        best = &node;
        bestDepth = depth;
        bestIsContainer = container;
    }

    // Children are visited last first: a later sibling is drawn above an earlier one, so once a
    // sibling's subtree holds an object at the point, the siblings below it are not looked into. A
    // child that does not hold the point is still entered when it is a container (a page tab,
    // whose page lies outside its label). Returns whether the subtree held an object that is not a
    // container.
    bool visit(const AtspiNode& node, int depth) {
        if (depth > 64) return false;
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            if (++visited > maximumVisited) return false;
            AtspiNodePtr found = nodeAt(child->path);
            if (!found || !found->has(AtspiField::basic) || !walked(node, *found)) continue;
            bool inside = holds(found->extents, point);
            bool object = inside && !isAtspiHitTestContainer(*found);
            if (inside) consider(*found, depth);
            if (inside || isAtspiHitTestContainer(*found)) object = visit(*found, depth + 1) || object;
            if (object) return true;
        }
        return false;
    }
};

}  // namespace

bool isAtspiHitTestContainer(const AtspiNode& node) {
    switch (node.role) {
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_PAGE_TAB_LIST:
        case ATSPI_ROLE_PAGE_TAB:
        case ATSPI_ROLE_SCROLL_PANE:
        case ATSPI_ROLE_VIEWPORT:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_SPLIT_PANE:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_ROOT_PANE:
        case ATSPI_ROLE_INTERNAL_FRAME:
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG: return true;
        default: return false;
    }
}

std::optional<AtspiRef> atspiObjectInTreeAt(const AtspiNodeLookup& nodeAt, const AtspiRef& from, Point point,
                                            const std::function<bool(const AtspiNode&, const AtspiNode&)>& walked) {
    AtspiNodePtr start = nodeAt(from.path);
    if (!start || !start->has(AtspiField::basic) || !isAtspiHitTestContainer(*start)) return std::nullopt;
    Search search{nodeAt, point, walked};
    search.visit(*start, 0);
    if (search.best && !search.bestIsContainer) return search.best->ref;
    // Nothing deeper: a container inside an object (Qt's filler inside each text) stands for the
    // nearest ancestor that is not a container.
    AtspiNodePtr current = start;
    for (int level = 0; level < 4 && current->parent; ++level) {
        AtspiNodePtr parent = nodeAt(current->parent->path);
        if (!parent || !parent->has(AtspiField::basic) || !holds(parent->extents, point)) break;
        if (!isAtspiHitTestContainer(*parent)) return parent->ref;
        current = parent;
    }
    if (!search.best) return std::nullopt;
    return search.best->ref;
}

}  // namespace tactory
