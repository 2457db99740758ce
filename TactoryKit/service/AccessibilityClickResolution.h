#pragma once

// Clicks through accessibility alone, so the real pointer never moves. The element a request names
// is often not the one that reacts to a press: a row around a text label, a list item whose
// selection is the real effect, a descendant button, the element under the point, or the window.
// This finds such an element and presses it, and keeps a click on a row off the small "done" or
// "archive" buttons some apps show at the row's right edge.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "AccessibilitySnapshot.h"
#include "InputFallbackDiagnostics.h"
#include "MouseButtonKind.h"
#include "Platform.h"

namespace tactory {

using RecordPointer = std::shared_ptr<const ElementRecord>;

// The accessibility error codes that make a strategy give way to the next instead of failing.
bool isSoftAccessibilityFailure(AXError error);

// Window-local points to press for a frame: its centre and a point inset from its left edge (only
// the inset point for a synthetic text line; only the centre when the two are less than a point
// apart).
std::vector<Point> localClickActionPoints(const Rect& frame, bool isSyntheticText);
// True for a small candidate at the right end of its parent that looks like a "done" or "archive"
// button, or that carries such a label and a primary action.
bool isLikelySyntheticSideActionCandidate(const std::optional<Rect>& parentFrame, const std::optional<Rect>& candidateFrame,
                                          bool hasPrimaryAction, const std::vector<std::string>& labels);
// Apps whose web text sits inside rows that take the press (Electron apps, Lark, Feishu).
bool isElectronScopedWebRowClickOptimizationTarget(const std::string& appName,
                                                   const std::optional<std::string>& bundleIdentifier);

// Whether a click on an element may also press what hit testing finds at its click points, and
// whether it may activate the element's window when nothing else took the press. A click on an
// element does both; a click on a point tries each candidate there on its own.
enum class NearbyHitTesting { include, skip };
enum class ActivationFallback { allow, skip };

class AccessibilityClickResolver {
public:
    // How many descendants one search may look at, and for how long: a huge subtree must not make
    // one click run for minutes.
    static constexpr size_t maximumDescendantCandidates = 200;
    static constexpr std::chrono::milliseconds descendantSearchBudget{1000};

    // `diagnostics` receives the click decision lines.
    AccessibilityClickResolver(Platform& platform, const AppSnapshot& snapshot, InputFallbackDiagnostics diagnostics);

    // For a click at a window point: a descendant is pressed only when its frame holds the point,
    // so a click on a window's empty background presses none of the window's buttons (nor one
    // without a frame).
    void limitDescendantsToPoint(Point windowPoint) { requiredPoint_ = windowPoint; }
    // For a click on an element of the state: what is pressed in its place (a descendant, the element
    // at one of its points) is an element the state shows, never a button it left out (one inside a
    // folded row, a closed popover's).
    void limitToShownElements();

    // Tries, in order: the containing web row (when preferred), the record itself, its descendants,
    // the elements at its click points (when `nearby` includes them) and the window's activation
    // (when `activation` allows it). Pauses 0.15 s after the one that worked.
    bool performAXClickSequence(const ElementRecord& record, MouseButtonKind button, int64_t clickCount,
                                NearbyHitTesting nearby, ActivationFallback activation);
    // The best record whose frame holds the window point, and the element there by hit testing,
    // without repeats.
    std::vector<RecordPointer> clickCandidates(Point windowPoint);
    // Window-local points to press for a record (a static text's containing row when it has one).
    std::vector<Point> clickActionPoints(const ElementRecord& record);

    // The steps, exposed for the tests.
    bool performPreferredClick(const ElementRecord& record, MouseButtonKind button, int64_t clickCount);
    bool performAction(std::string_view name, const AXElement& element, const std::vector<std::string>& availableActions,
                       int64_t repeatCount);
    std::vector<RecordPointer> descendantClickCandidates(const ElementRecord& record, const ElementRecord* sideActionScope);
    RecordPointer bestElement(Point windowPoint);
    RecordPointer hitTestElement(Point windowPoint);
    std::string clickDebugDescription(const ElementRecord& record);

private:
    bool setBoolAttribute(std::string_view name, const AXElement& element);
    std::optional<std::pair<AXElement, AXElement>> selectableListItem(const AXElement& element);
    bool selectContainingListItem(const AXElement& element);
    bool chooseInContainer(const AXElement& element);
    bool hasAncestorRole(std::string_view role, const AXElement& element);
    bool shouldPreferContainingWebRowAXClick(const ElementRecord& record);
    bool performContainingWebRowClick(const ElementRecord& record, MouseButtonKind button, int64_t clickCount);
    std::optional<Rect> containingRowFrame(const AXElement& element, const Rect& textFrame);
    void collectDescendants(const AXElement& element, int depth, std::vector<RecordPointer>& into,
                            Clock::TimePoint deadline);
    int clickPriority(const ElementRecord& record);
    std::vector<std::string> accessibilityLabels(const std::optional<AXElement>& element);
    RecordPointer recordOf(const AXElement& element);
    std::optional<std::string> liveRole(const AXElement& element);
    std::optional<AXElement> parentOf(const AXElement& element);
    void debugDecision(const std::string& prefix, const ElementRecord& record);

    Platform& platform_;
    Accessibility& accessibility_;
    const AppSnapshot& snapshot_;
    InputFallbackDiagnostics diagnostics_;
    bool isShown(const ElementRecord& record) const;

    std::optional<Point> requiredPoint_;
    std::optional<std::unordered_set<std::string>> shownElements_;
};

// True when the record's actions hold "AXPress", "AXConfirm", "AXOpen" or "AXShowMenu".
bool hasPrimaryClickActionForClick(const ElementRecord& record);

}  // namespace tactory
