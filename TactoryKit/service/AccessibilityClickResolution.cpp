/*
 * Turns a click on a recorded element into accessibility calls. It tries the element itself, then
 * its descendants, then what lies under a few points of its frame, and last the raising of a
 * window; in certain web-based apps a press on the surrounding row replaces the first three.
 * Snapshot records and records read live share one form, so the same filters and ranking serve
 * both. A soft accessibility error moves the search to the next target, while a hard one throws
 * and ends it. The optional set of shown elements and the optional required point narrow the
 * candidates.
 */
#include "AccessibilityClickResolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "InputFallbackDiagnostics.h"
#include "Pause.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// Waited once after a handled click, whichever path handled it.
constexpr double successPause = 0.15;
// Waited between the repeats of one action and not after the last, where successPause takes over.
constexpr double repeatPause = 0.05;

bool sameName(std::string_view a, std::string_view b) { return asciiLowercased(a) == asciiLowercased(b); }

bool listHas(const std::vector<std::string>& actions, std::string_view name) {
    return std::any_of(actions.begin(), actions.end(), [&](const std::string& action) { return sameName(action, name); });
}

// A missing frame counts as the largest area, so in the rankings that prefer small elements a
// record without a frame comes last among its equals.
double area(const std::optional<Rect>& frame) {
    if (!frame) return std::numeric_limits<double>::max();
    return frame->width() * frame->height();
}

// Standardizes first, so that the margin grows the rectangle outwards even when a size is
// negative. A 10 by 10 frame at (5, 5) grown by 2 becomes 14 by 14 at (3, 3).
Rect grown(const Rect& frame, double by) {
    Rect standard = frame.standardized();
    return {{standard.minX() - by, standard.minY() - by}, {standard.width() + 2 * by, standard.height() + 2 * by}};
}

// Holds on the closed rectangle, as a containment test of geometry does.
bool holds(const Rect& frame, Point point) {
    return point.x >= frame.minX() && point.x <= frame.maxX() && point.y >= frame.minY() && point.y <= frame.maxY();
}

}  // namespace

// Tells errors that only mean "this target cannot do it" from those that must stop the click.
// Success falls under the default and gives false too, so callers test for success before asking
// here.
bool isSoftAccessibilityFailure(AXError error) {
    switch (error) {
        case AXError::noValue:
        case AXError::actionUnsupported:
        case AXError::attributeUnsupported:
        case AXError::cannotComplete:
        case AXError::invalidUIElement:
        case AXError::illegalArgument:
        case AXError::failure: return true;
        default: return false;
    }
}

// Showing a menu counts as a primary action here, although a left click never performs it. A true
// result therefore doesn't promise that a press will work.
bool hasPrimaryClickActionForClick(const ElementRecord& record) {
    for (std::string_view name : {ax::action::press, ax::action::confirm, ax::action::open, ax::action::showMenu}) {
        if (listHas(record.rawActions, name)) return true;
    }
    return false;
}

std::vector<Point> localClickActionPoints(const Rect& frame, bool isSyntheticText) {
    double width = frame.width();
    // The inset is 30% of the width, at least 20, and stops 4 short of the right edge once the
    // frame is wide enough. A width of 200 gives 60, a width of 40 gives 20.
    double inset = std::min(std::max(0.3 * width, 20.0), std::max(width - 4, 20.0));
    Point left{frame.minX() + inset, frame.center().y};
    Point centre = frame.center();
    // Synthetic text gets only the point near its left end. Other elements get the centre first,
    // and the left point only if it is at least 1 away: a width of 200 yields x offsets 100 and
    // 60, a width of 40 yields 20 alone.
    if (isSyntheticText) return {left};
    if (std::fabs(left.x - centre.x) >= 1) return {centre, left};
    return {centre};
}

// Recognises small controls beside a row's content, such as a "done" button, so that a click meant
// for the row doesn't trigger them. Both frames must be in the same coordinates; if either is
// missing the answer is false and the candidate is not filtered out.
bool isLikelySyntheticSideActionCandidate(const std::optional<Rect>& parentFrame, const std::optional<Rect>& candidateFrame,
                                          bool hasPrimaryAction, const std::vector<std::string>& labels) {
    if (!parentFrame || !candidateFrame) return false;
    bool labelMatch = false;
    for (const auto& label : labels) {
        std::string text = lowercasedUnicode(trimmedWhitespaceAndNewlines(label));
        if (text.empty()) continue;
        bool exact = text == "完成" || text == "done" || text == "complete" || text == "archive";
        // The length limit keeps ordinary sentences from matching: "mark as done" has 12
        // characters and matches, while a long message that happens to contain both words does
        // not. "archive" must be the whole label.
        bool shortMatch = graphemeCount(text) <= 24 &&
                          (text.find("完成") != std::string::npos ||
                           (text.find("mark") != std::string::npos &&
                            (text.find("done") != std::string::npos || text.find("complete") != std::string::npos)));
        if (exact || shortMatch) labelMatch = true;
    }
    const Rect parent = parentFrame->standardized(), candidate = candidateFrame->standardized();
    // Size is checked before labels, so a large element is never taken for a side action, whatever
    // it is called. Beside a parent 400 wide and 30 high, a candidate may be at most 88 wide and
    // 44 high.
    if (candidate.width() > std::max(0.18 * parent.width(), 88.0)) return false;
    if (!(candidate.height() <= std::max(1.2 * parent.height(), 44.0))) return false;
    if (hasPrimaryAction && labelMatch) return true;
    // Without both an action and a matching label, the candidate must also sit at the right end.
    // For a parent spanning x 0 to 400 the strip is 88 wide, so the candidate's centre must be at
    // 312 or beyond.
    double edge = std::clamp(0.22 * parent.width(), 56.0, 140.0);
    return candidate.center().x >= parent.maxX() - edge && (hasPrimaryAction || labelMatch);
}

// The identifier may match in part, but the app name must match as a whole. The name is consulted
// even when an identifier is present and did not match.
bool isElectronScopedWebRowClickOptimizationTarget(const std::string& appName,
                                                   const std::optional<std::string>& bundleIdentifier) {
    if (bundleIdentifier) {
        std::string identifier = lowercasedUnicode(trimmedWhitespaceAndNewlines(*bundleIdentifier));
        if (identifier.rfind("com.electron.", 0) == 0 || identifier.find(".electron.") != std::string::npos ||
            identifier.find("lark") != std::string::npos || identifier.find("feishu") != std::string::npos) {
            return true;
        }
    }
    std::string name = lowercasedUnicode(trimmedWhitespaceAndNewlines(appName));
    return name == "lark" || name == "feishu" || name == "飞书";
}

AccessibilityClickResolver::AccessibilityClickResolver(Platform& platform, const AppSnapshot& snapshot,
                                                       InputFallbackDiagnostics diagnostics)
    : platform_(platform), accessibility_(platform.accessibility()), snapshot_(snapshot), diagnostics_(diagnostics) {}

// Call this before the click sequence to restrict live finds to elements of the snapshot, compared
// by identity. Calling it again rebuilds the set. If no snapshot record has an element the set is
// empty, which rejects everything, unlike an unset one, which accepts everything.
void AccessibilityClickResolver::limitToShownElements() {
    shownElements_.emplace();
    for (const auto& [index, record] : snapshot_.elements) {
        if (record && record->element) shownElements_->insert(record->element->identity());
    }
}

bool AccessibilityClickResolver::isShown(const ElementRecord& record) const {
    if (!shownElements_) return true;
    return record.element && shownElements_->count(record.element->identity()) > 0;
}

// Reads the role at the moment of the call, not from the snapshot. A failed read or a value that
// is not a string gives no role, which compares unequal to each role name tested in this code.
std::optional<std::string> AccessibilityClickResolver::liveRole(const AXElement& element) {
    auto role = accessibility_.copyAttributeValue(element, ax::attribute::role);
    if (!role || !role->is<std::string>()) return std::nullopt;
    return *role->get<std::string>();
}

// A null element counts as no parent, so the loops that climb the tree end there instead of
// querying it.
std::optional<AXElement> AccessibilityClickResolver::parentOf(const AXElement& element) {
    auto parent = accessibility_.copyAttributeValue(element, ax::attribute::parent);
    if (!parent || !parent->is<AXElement>() || parent->get<AXElement>()->isNull()) return std::nullopt;
    return *parent->get<AXElement>();
}

// Builds a record for an element found live, in the form the snapshot's records have. If the
// action names can't be read the list stays empty, and performAction then refuses the element
// without calling it.
RecordPointer AccessibilityClickResolver::recordOf(const AXElement& element) {
    auto record = std::make_shared<ElementRecord>();
    // Marks a record that has no index in the snapshot.
    record->index = -1;
    record->element = element;
    if (auto actions = accessibility_.copyActionNames(element)) record->rawActions = *actions;
    record->prettyActions = record->rawActions;
    auto position = accessibility_.copyAttributeValue(element, ax::attribute::position);
    auto size = accessibility_.copyAttributeValue(element, ax::attribute::size);
    if (position && size && position->is<Point>() && size->is<Size>()) {
        Rect frame{*position->get<Point>(), *size->get<Size>()};
        // Shifts the frame to the window's origin so that it can be compared with snapshot frames
        // and window points. With the window at (100, 50), an element at (130, 90) gets the local
        // origin (30, 40).
        if (snapshot_.windowBounds) {
            frame.origin.x -= snapshot_.windowBounds->minX();
            frame.origin.y -= snapshot_.windowBounds->minY();
        }
        record->localFrame = frame;
    }
    return record;
}

std::string AccessibilityClickResolver::clickDebugDescription(const ElementRecord& record) {
    std::string actions;
    for (const auto& action : record.rawActions) {
        if (!actions.empty()) actions += ",";
        actions += action;
    }
    std::string frame = "nil";
    if (record.localFrame) {
        const Rect& f = record.localFrame->standardized();
        frame = "x=" + std::to_string(saturatingTruncatedInt64(f.minX())) + " y=" + std::to_string(saturatingTruncatedInt64(f.minY())) +
                " w=" + std::to_string(saturatingTruncatedInt64(f.width())) + " h=" + std::to_string(saturatingTruncatedInt64(f.height()));
    }
    std::optional<std::string> role = record.element ? liveRole(*record.element) : std::nullopt;
    return "index=" + std::to_string(record.index) + " role=" + role.value_or("nil") +
           " synthetic=" + (record.isSyntheticText ? "true" : "false") + " actions=[" + actions + "] frame=" + frame;
}

// The description reads the element's role, so it is made only when the line is written.
void AccessibilityClickResolver::debugDecision(const std::string& prefix, const ElementRecord& record) {
    if (diagnostics_.enabled()) diagnostics_.clickDecision(prefix + clickDebugDescription(record));
}

// Returns true once one target has handled the click, and false if none did, leaving the next step
// to the caller. Hard accessibility errors leave as exceptions from any stage, so later targets
// are then not tried.
bool AccessibilityClickResolver::performAXClickSequence(const ElementRecord& record, MouseButtonKind button,
                                                        int64_t clickCount, NearbyHitTesting nearby,
                                                        ActivationFallback activation) {
    const bool includeNearbyHitTesting = nearby == NearbyHitTesting::include;
    const bool allowActivationFallback = activation == ActivationFallback::allow;
    bool prefer = shouldPreferContainingWebRowAXClick(record);
    if (diagnostics_.enabled()) {
        diagnostics_.clickDecision("record=" + clickDebugDescription(record) +
                                   " preferContainingWebRowAXClick=" + (prefer ? "true" : "false"));
    }
    auto succeeded = [&] {
        pause(platform_, successPause);
        return true;
    };
    // When the row is preferred, its failure skips the element, its descendants and the nearby
    // points. Nothing else in the row gets pressed in its place.
    if (prefer) {
        if (performContainingWebRowClick(record, button, clickCount)) return succeeded();
    } else {
        if (performPreferredClick(record, button, clickCount)) {
            debugDecision("handled by preferred target ", record);
            return succeeded();
        }
        for (const auto& descendant : descendantClickCandidates(record, nullptr)) {
            if (performPreferredClick(*descendant, button, clickCount)) {
                debugDecision("handled by descendant ", *descendant);
                return succeeded();
            }
        }
        if (includeNearbyHitTesting) {
            // The points come from the element's own frame, or from its row for static text. At
            // each one the live hit test goes first, and the snapshot is searched only if that
            // finds nothing.
            for (Point point : clickActionPoints(record)) {
                RecordPointer hit = hitTestElement(point);
                if (!hit) hit = bestElement(point);
                if (!hit) continue;
                bool sideAction = isLikelySyntheticSideActionCandidate(record.localFrame, hit->localFrame,
                                                                       hasPrimaryClickActionForClick(*hit),
                                                                       accessibilityLabels(hit->element));
                // A hit that looks like a side action, or that is not shown, is not pressed
                // itself, but its descendants may still be tried below.
                if (!sideAction && isShown(*hit) && performPreferredClick(*hit, button, clickCount)) {
                    debugDecision("handled by hit record ", *hit);
                    return succeeded();
                }
                // A line of static text is a poor measure for its surroundings, so the enclosing
                // row, if one is found, serves as the size reference instead.
                std::optional<Rect> reference = record.localFrame;
                if (!record.isSyntheticText && record.element && record.localFrame &&
                    liveRole(*record.element) == ax::role::staticText) {
                    if (auto row = containingRowFrame(*record.element, *record.localFrame)) reference = row;
                }
                if (hit->localFrame && reference) {
                    double hitArea = area(hit->localFrame), referenceArea = area(reference);
                    double hitHeight = hit->localFrame->height(), hitWidth = hit->localFrame->width();
                    // Keeps the search out of large containers that merely lie under the point.
                    // For a reference of 100 by 20 the area limit is 24000, and the height must be
                    // at most 96 or the width at most 240: a hit of 300 by 60 passes, one of 1000
                    // by 700 is skipped. The floors of 20000, 96 and 240 keep tiny references
                    // usable.
                    bool small = hitArea <= std::max(12 * std::max(referenceArea, 1.0), 20000.0);
                    bool near = hitHeight <= std::max(4 * reference->height(), 96.0) ||
                                hitWidth <= std::max(2 * reference->width(), 240.0);
                    if (!(small && near)) continue;
                }
                // The clicked record is passed as the scope, so side actions are judged against
                // what was clicked and not against the larger hit element.
                for (const auto& descendant : descendantClickCandidates(*hit, &record)) {
                    if (performPreferredClick(*descendant, button, clickCount)) {
                        debugDecision("handled by hit descendant ", *descendant);
                        return succeeded();
                    }
                }
            }
        }
    }
    if (allowActivationFallback && !record.isSyntheticText && button == MouseButtonKind::left && record.element &&
        liveRole(*record.element) == ax::role::window) {
        // All three calls are made before the results are combined. Joining them directly with ||
        // would stop at the first success and leave the window raised but perhaps not focused.
        bool raised = performAction(ax::action::raise, *record.element, record.rawActions, 1);
        bool main = setBoolAttribute(ax::attribute::main, *record.element);
        bool focused = setBoolAttribute(ax::attribute::focused, *record.element);
        if (raised || main || focused) {
            debugDecision("handled by activation fallback ", record);
            return succeeded();
        }
    }
    return false;
}

// Tries one element only and returns false if it can't take the click, so that the caller can go
// on to another. A middle click has no matching action here and is always refused.
bool AccessibilityClickResolver::performPreferredClick(const ElementRecord& record, MouseButtonKind button,
                                                       int64_t clickCount) {
    if (!record.element) return false;
    const AXElement& element = *record.element;
    switch (button) {
        case MouseButtonKind::left: {
            // A list item is selected only for a press on something that has no press of its own: a
            // button inside a row keeps its press.
            bool ownPress = listHas(record.rawActions, ax::action::press) || listHas(record.rawActions, ax::action::confirm) ||
                            listHas(record.rawActions, ax::action::open);
            // Choosing in a container comes before pressing and applies only to single clicks; a
            // double click on a cell goes on to the press actions.
            if (clickCount <= 1 && chooseInContainer(element)) return true;
            if (clickCount <= 1 && !ownPress && !hasAncestorRole(ax::role::webArea, element) && selectContainingListItem(element)) {
                return true;
            }
            // The first action that works ends the click. A soft failure falls through to the
            // next, and an action the element doesn't list is passed over without a call.
            for (std::string_view action : {ax::action::press, ax::action::confirm, ax::action::open}) {
                if (performAction(action, element, record.rawActions, clickCount)) return true;
            }
            return false;
        }
        case MouseButtonKind::right: return performAction(ax::action::showMenu, element, record.rawActions, clickCount);
        case MouseButtonKind::middle: return false;
    }
    return false;
}

// Runs the action repeatCount times, and at least once for zero or negative counts. A double click
// is thus two performances with repeatPause between them.
bool AccessibilityClickResolver::performAction(std::string_view name, const AXElement& element,
                                               const std::vector<std::string>& availableActions, int64_t repeatCount) {
    if (!listHas(availableActions, name)) return false;
    int64_t repetitions = std::max<int64_t>(repeatCount, 1);
    for (int64_t i = 0; i < repetitions; ++i) {
        AXError error = accessibility_.performAction(element, name);
        if (error == AXError::success) {
            if (i + 1 < repetitions) pause(platform_, repeatPause);
            continue;
        }
        // A soft failure normally means "not handled", with one exception: attributeUnsupported in
        // answer to the open action counts as handled, so no further target is pressed after it.
        if (isSoftAccessibilityFailure(error)) return error == AXError::attributeUnsupported && sameName(name, ax::action::open);
        throw ComputerUseError::message(platform_.texts().accessibilityCallFailed(AccessibilityCall::performAction, name, error));
    }
    return true;
}

bool AccessibilityClickResolver::setBoolAttribute(std::string_view name, const AXElement& element) {
    AXError error = accessibility_.setAttributeValue(element, name, AXValue(true));
    if (error == AXError::success) return true;
    if (isSoftAccessibilityFailure(error)) return false;
    throw ComputerUseError::message(platform_.texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, name, error));
}

// Returns the list together with its direct child on the path to the element, since a list's
// selection is made of its own children. For text inside a group inside a list, the item is the
// group, not the text.
std::optional<std::pair<AXElement, AXElement>> AccessibilityClickResolver::selectableListItem(const AXElement& element) {
    AXElement item = element;
    for (int level = 0; level < 8; ++level) {
        auto parent = parentOf(item);
        if (!parent) return std::nullopt;
        auto role = liveRole(*parent);
        if (!role) return std::nullopt;
        if (*role == ax::role::list) {
            // A list whose selection can't be set does not end the climb, so an outer list within
            // the eight levels can still be used.
            auto settable = accessibility_.isAttributeSettable(*parent, ax::attribute::selectedChildren);
            if (settable && *settable) return std::make_pair(*parent, item);
        }
        item = *parent;
    }
    return std::nullopt;
}

// The click sequence pauses once after the selection, as after every press.
bool AccessibilityClickResolver::selectContainingListItem(const AXElement& element) {
    auto found = selectableListItem(element);
    if (!found) return false;
    // The new value holds this one item, so it replaces the list's selection instead of adding to
    // it.
    AXError error = accessibility_.setAttributeValue(found->first, ax::attribute::selectedChildren, AXValue(AXValue::List{found->second}));
    if (error == AXError::success) return true;
    if (isSoftAccessibilityFailure(error)) return false;
    throw ComputerUseError::message(
        platform_.texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, ax::attribute::selectedChildren, error));
}

// A single click on a page tab or a table cell chooses it in its container: the tab's page is shown,
// the cell's row selected. Pressing them instead does nothing (a tab) or runs the row's activation,
// a double click the user did not ask for (a cell).
bool AccessibilityClickResolver::chooseInContainer(const AXElement& element) {
    auto role = liveRole(element);
    if (!role) return false;
    bool chosenByContainer = *role == ax::role::cell;
    // A radio button counts as a page tab only if its direct parent is a tab group. Other radio
    // buttons are left to the normal press.
    if (!chosenByContainer && *role == ax::role::radioButton) {
        auto parent = parentOf(element);
        chosenByContainer = parent && liveRole(*parent) == ax::role::tabGroup;
    }
    if (!chosenByContainer) return false;
    // An element that can't be selected this way returns false, and performPreferredClick goes on
    // to list selection or a press.
    auto settable = accessibility_.isAttributeSettable(element, ax::attribute::selected);
    if (!settable || !*settable) return false;
    AXError error = accessibility_.setAttributeValue(element, ax::attribute::selected, AXValue(true));
    if (error == AXError::success) return true;
    if (isSoftAccessibilityFailure(error)) return false;
    throw ComputerUseError::message(
        platform_.texts().accessibilityCallFailed(AccessibilityCall::setAttributeValue, ax::attribute::selected, error));
}

// Looks at up to 12 ancestors and not at the element itself. An ancestor whose role can't be read
// is passed over, while a missing parent ends the search.
bool AccessibilityClickResolver::hasAncestorRole(std::string_view role, const AXElement& element) {
    AXElement current = element;
    for (int level = 0; level < 12; ++level) {
        auto parent = parentOf(current);
        if (!parent) return false;
        if (liveRole(*parent) == role) return true;
        current = *parent;
    }
    return false;
}

bool AccessibilityClickResolver::shouldPreferContainingWebRowAXClick(const ElementRecord& record) {
    if (!record.element) return false;
    // The app check needs no accessibility call, so it comes before the climb through the
    // ancestors and spares other apps that cost.
    if (!isElectronScopedWebRowClickOptimizationTarget(snapshot_.app.name, snapshot_.app.bundleIdentifier)) return false;
    if (!hasAncestorRole(ax::role::webArea, *record.element)) return false;
    auto role = liveRole(*record.element);
    if (role == ax::role::staticText || role == ax::role::group) return true;
    return record.isSyntheticText;
}

bool AccessibilityClickResolver::performContainingWebRowClick(const ElementRecord& record, MouseButtonKind button,
                                                              int64_t clickCount) {
    // Only a single left click goes to the row. The text's frame is needed as well, because the
    // row is recognised by its size and position relative to it.
    if (button != MouseButtonKind::left || clickCount > 1 || !record.element || !record.localFrame) return false;
    const Rect text = record.localFrame->standardized();
    AXElement current = *record.element;
    for (int level = 0; level < 6; ++level) {
        auto parent = parentOf(current);
        if (!parent) return false;
        current = *parent;
        RecordPointer ancestor = recordOf(current);
        if (!hasPrimaryClickActionForClick(*ancestor) || !ancestor->localFrame) continue;
        const Rect frame = ancestor->localFrame->standardized();
        // The row must contain the text's centre, with a tolerance of 2, and be little taller than
        // the text, which rules out whole panels. Text 18 high allows a row up to 50, text 40 high
        // up to 80; the two limits meet at a height of 32.
        bool isRow = holds(grown(frame, 2), text.center()) && frame.width() >= text.width() &&
                     frame.height() >= text.height() && frame.height() <= std::max(text.height() + 32, 2 * text.height());
        if (!isRow) continue;
        // The action flag can be true here because ancestors without a primary action were skipped
        // above.
        if (isLikelySyntheticSideActionCandidate(text, frame, true, accessibilityLabels(current))) continue;
        // Only press is tried. An ancestor that passed the check above by offering another action
        // fails here without a call, and the climb goes on.
        if (performAction(ax::action::press, current, ancestor->rawActions, 1)) {
            debugDecision("handled by containing web row ", *ancestor);
            return true;
        }
    }
    return false;
}

// Finds the nearest of four ancestors that looks like the row around a text. It must be at least
// 40 wider, so that a tight wrapper doesn't qualify, and at most four text heights or 96 high: for
// text of 100 by 16 that means at least 140 wide and between 16 and 96 high.
std::optional<Rect> AccessibilityClickResolver::containingRowFrame(const AXElement& element, const Rect& textFrame) {
    const Rect text = textFrame.standardized();
    AXElement current = element;
    for (int level = 0; level < 4; ++level) {
        auto parent = parentOf(current);
        if (!parent) return std::nullopt;
        current = *parent;
        RecordPointer ancestor = recordOf(current);
        if (!ancestor->localFrame) continue;
        const Rect frame = ancestor->localFrame->standardized();
        if (holds(grown(frame, 2), text.center()) && frame.width() >= text.width() + 40 && frame.height() >= text.height() &&
            frame.height() <= std::max(4 * text.height(), 96.0)) {
            return frame;
        }
    }
    return std::nullopt;
}

// Without a frame there are no points, so the nearby search in performAXClickSequence does nothing
// for such a record.
std::vector<Point> AccessibilityClickResolver::clickActionPoints(const ElementRecord& record) {
    if (!record.localFrame) return {};
    Rect frame = *record.localFrame;
    if (!record.isSyntheticText && record.element && liveRole(*record.element) == ax::role::staticText) {
        if (auto row = containingRowFrame(*record.element, frame)) frame = *row;
    }
    return localClickActionPoints(frame.standardized(), record.isSyntheticText);
}

void AccessibilityClickResolver::collectDescendants(const AXElement& element, int depth, std::vector<RecordPointer>& into,
                                                    Clock::TimePoint deadline) {
    // Depth 0 lists the element's children, so the walk reaches three levels down, to the children
    // of grandchildren.
    if (depth > 2) return;
    auto children = accessibility_.copyAttributeValue(element, ax::attribute::children);
    if (!children) return;
    auto list = children->elementList();
    if (!list) return;
    for (const AXElement& child : *list) {
        // Both limits are checked before each child is read, because every record costs several
        // accessibility calls. Whatever was collected by then is kept and used, and a parent
        // always precedes its own descendants in the list.
        if (into.size() >= maximumDescendantCandidates || platform_.clock().now() >= deadline) return;
        into.push_back(recordOf(child));
        collectDescendants(child, depth + 1, into, deadline);
    }
}

// Collects the descendants, filters them, and returns the best targets first. An empty result
// means that nothing suitable was found, not an error.
std::vector<RecordPointer> AccessibilityClickResolver::descendantClickCandidates(const ElementRecord& record,
                                                                                 const ElementRecord* sideActionScope) {
    if (!record.element) return {};
    const ElementRecord& scope = sideActionScope ? *sideActionScope : record;
    std::vector<RecordPointer> all;
    collectDescendants(*record.element, 0, all, platform_.clock().now() + descendantSearchBudget);
    std::vector<std::pair<int, RecordPointer>> kept;
    for (const auto& candidate : all) {
        // When a point is required, a candidate without a frame is dropped too, since it can't be
        // shown to lie there.
        if (requiredPoint_ && (!candidate->localFrame || !candidate->localFrame->contains(*requiredPoint_))) continue;
        if (!isShown(*candidate)) continue;
        if (isLikelySyntheticSideActionCandidate(scope.localFrame, candidate->localFrame,
                                                 hasPrimaryClickActionForClick(*candidate),
                                                 accessibilityLabels(candidate->element))) {
            continue;
        }
        kept.emplace_back(clickPriority(*candidate), candidate);
    }
    // Order is by rank, then by smaller area. The stable sort keeps equal candidates in tree
    // order, so the same tree gives the same choice.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return area(a.second->localFrame) < area(b.second->localFrame);
    });
    std::vector<RecordPointer> sorted;
    for (auto& [priority, candidate] : kept) sorted.push_back(std::move(candidate));
    return sorted;
}

// Lower ranks are tried first: 0 for an element offering one of these actions, 1 if it can be made
// main or focused, 2 otherwise. The settable checks are made only when no listed action was found,
// which saves calls.
int AccessibilityClickResolver::clickPriority(const ElementRecord& record) {
    for (std::string_view name : {ax::action::press, ax::action::confirm, ax::action::showMenu, ax::action::raise}) {
        if (listHas(record.rawActions, name)) return 0;
    }
    if (!record.element) return 2;
    for (std::string_view attribute : {ax::attribute::main, ax::attribute::focused}) {
        auto settable = accessibility_.isAttributeSettable(*record.element, attribute);
        if (settable && *settable) return 1;
    }
    return 2;
}

// Gathers the texts by which a side action may be recognised. Attributes that are unreadable or
// not strings are left out, so the result may be empty.
std::vector<std::string> AccessibilityClickResolver::accessibilityLabels(const std::optional<AXElement>& element) {
    std::vector<std::string> labels;
    if (!element) return labels;
    for (std::string_view attribute : {ax::attribute::title, ax::attribute::description, ax::attribute::help, ax::attribute::value, ax::attribute::identifier}) {
        auto value = accessibility_.copyAttributeValue(*element, attribute);
        if (value && value->is<std::string>()) labels.push_back(*value->get<std::string>());
    }
    return labels;
}

// Picks from the snapshot alone the record under the point with the best rank, and the smallest
// among equals, so a button wins over the panel around it. Gives null if no framed record contains
// the point.
RecordPointer AccessibilityClickResolver::bestElement(Point windowPoint) {
    std::vector<std::pair<int, RecordPointer>> containing;
    for (const auto& [index, record] : snapshot_.elements) {
        if (record && record->localFrame && record->localFrame->contains(windowPoint)) {
            containing.emplace_back(clickPriority(*record), record);
        }
    }
    std::stable_sort(containing.begin(), containing.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return area(a.second->localFrame) < area(b.second->localFrame);
    });
    return containing.empty() ? nullptr : containing.front().second;
}

RecordPointer AccessibilityClickResolver::hitTestElement(Point windowPoint) {
    // The hit test works in screen coordinates, while this class keeps its points relative to the
    // window.
    Point screenPoint = windowPointToGlobalPoint(snapshot_, windowPoint);
    auto hit = accessibility_.elementAtPosition(accessibility_.applicationElement(snapshot_.app.pid), screenPoint);
    if (!hit || hit->isNull()) return nullptr;
    return recordOf(*hit);
}

// Gives at most two candidates for a point, the snapshot's best match before the live hit.
std::vector<RecordPointer> AccessibilityClickResolver::clickCandidates(Point windowPoint) {
    std::vector<RecordPointer> candidates;
    for (RecordPointer candidate : {bestElement(windowPoint), hitTestElement(windowPoint)}) {
        if (!candidate) continue;
        // Both searches often find the same element, and listing it twice would make a caller try
        // it twice. A record without an element can't be compared and is kept.
        bool repeated = candidate->element && std::any_of(candidates.begin(), candidates.end(), [&](const RecordPointer& earlier) {
                            return earlier->element && *earlier->element == *candidate->element;
                        });
        if (!repeated) candidates.push_back(std::move(candidate));
    }
    return candidates;
}

}  // namespace tactory
