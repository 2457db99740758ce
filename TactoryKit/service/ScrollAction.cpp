// The scroll tool: an element scrolled by pages, through its page-scroll actions when the count is
// whole, otherwise by one wheel event at its centre.

#include <cmath>

#include "AccessibilityClickResolution.h"
#include "AccessibilityVocabulary.h"
#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputFallbackDiagnostics.h"
#include "InputSimulation.h"
#include "SnapshotCoordinates.h"
#include "TextUtilities.h"

namespace tactory {

// Gives the number of page actions to perform, or nothing when the count is not within 1e-6 of a
// whole number. So 2.0000001 gives 2, 2.5 gives nothing, and 0.0000005 rounds to 0 and is raised
// to 1.
std::optional<int64_t> integralScrollPageCount(double pages) {
    double rounded = std::round(pages);
    // Written as a negated "less than" so that a NaN difference, which fails every comparison,
    // also gives nothing.
    if (!(std::fabs(pages - rounded) < 1e-6)) return std::nullopt;
    return std::max<int64_t>(saturatingTruncatedInt64(rounded), 1);
}

// Arguments are checked before the snapshot is taken, so a bad call fails without touching the
// app. After that, either the page actions finish the scroll or control drops to the wheel event
// below.
ToolCallResult ComputerUseService::scroll(const ScrollArguments& arguments) {
    const auto& [app, direction, elementIndex, pages] = arguments;
    std::string lowered = lowercasedUnicode(direction);
    if (lowered != "up" && lowered != "down" && lowered != "left" && lowered != "right") {
        throw ComputerUseError::message("Invalid scroll direction: " + direction);
    }
    if (!std::isfinite(pages) || !(pages > 0)) throw ComputerUseError::message("pages must be > 0");
    if (pages > maximumPageCount) {
        throw ComputerUseError::invalidArguments("pages must be at most " + std::to_string(int64_t(maximumPageCount)));
    }
    auto snapshot = snapshotForElementAction(app);
    auto record = lookupElement(*snapshot, elementIndex);

    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->scroll(arguments, *record, lowered);

    // Whole pages through the element's page-scroll action. A first page the app refuses falls
    // through to the wheel event; a refusal after some pages ends the scroll there, and says so.
    if (auto count = integralScrollPageCount(pages); count && record->element) {
        std::string_view wanted = lowered == "up"     ? ax::action::scrollUpByPage
                                  : lowered == "down" ? ax::action::scrollDownByPage
                                  : lowered == "left" ? ax::action::scrollLeftByPage
                                                      : ax::action::scrollRightByPage;
        for (const auto& action : record->rawActions) {
            // Letter case is ignored for the match only; the action is performed under the
            // spelling the element itself published.
            if (asciiLowercased(action) != asciiLowercased(wanted)) continue;
            int64_t performed = 0;
            AXError refusal = AXError::success;
            // On a refusal, performed holds the pages already done: if the second of 3 calls is
            // refused it is 1, and the note reads "Scrolled 1 of 3 pages".
            for (; performed < *count; ++performed) {
                refusal = platform().accessibility().performAction(*record->element, action);
                if (refusal != AXError::success) break;
                pause(0.05);
            }
            if (performed == *count) return actionResult(app, "scroll");
            if (performed > 0) {
                ToolCallResult result = actionResult(app, "scroll");
                // The note goes in after the first content item, so the result must already hold
                // at least one.
                result.content.insert(result.content.begin() + 1,
                                      ToolResultContentItem::text("Scrolled " + std::to_string(performed) + " of " +
                                                                  std::to_string(*count) + " pages: " +
                                                                  platform().texts().accessibilityCallFailed(
                                                                      AccessibilityCall::performAction, action, refusal)));
                return result;
            }
            // Reached only when no page was scrolled, so the wheel event cannot add to a partial
            // scroll. Only a soft failure goes on to it.
            if (!isSoftAccessibilityFailure(refusal)) {
                throw ComputerUseError::message(
                    platform().texts().accessibilityCallFailed(AccessibilityCall::performAction, action, refusal));
            }
            // Only the first matching action is tried, even if the element lists the name again.
            break;
        }
    }

    // Fractional counts arrive here, as do elements with no accessibility object, no matching
    // action or a softly refused first page.
    if (!record->localFrame) throw ComputerUseError::stateUnavailable("element " + elementIndex + " has no scrollable frame");
    Point screenPoint = windowPointToGlobalPoint(*snapshot, record->localFrame->center());
    if (settings().globalPointerFallbacksAllowed) {
        diagnostics().globalPointerFallback("scroll", "element_index=" + elementIndex, *snapshot);
        // Raises the app's window, or activates the app, before the event is sent to a point on
        // the screen.
        prepareGlobalPointer(*snapshot);
        InputSimulation::scrollGlobally(platform(), screenPoint, lowered, pages);
    } else {
        PostResult posted = platform().input().postScroll(InputSimulation::scrollEvent(screenPoint, lowered, pages),
                                                          {InputRoute::toApp, snapshot->app.pid, std::nullopt});
        if (!posted.reachedApp()) throw ComputerUseError::message("The scroll event was not delivered: " + posted.message);
        // An ignored event did reach the app, so the check above lets it through; it still fails
        // the tool, because nothing moved.
        if (posted.status == PostStatus::ignored) {
            throw ComputerUseError::message("The scroll event reached " + snapshot->app.name + ", but nothing at element " +
                                            elementIndex + " scrolled.");
        }
        pause(0.1);
    }
    return actionResult(app, "scroll");
}

}  // namespace tactory
