// The perform_secondary_action tool: one of an element's named actions ("Show Menu", "Raise"),
// matched by its raw name or by its spoken name.

#include <algorithm>

#include "ActionToolHelpers.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "ElementActionNames.h"
#include "FixtureRoute.h"
#include "TextUtilities.h"

namespace tactory {

// Matches in two passes. A raw name that is equal apart from ASCII case wins at once, among all
// the element's actions. Otherwise the normalised forms of the request are compared with those of
// each action's display name, leaving out actions that are not meaningful for the role when the
// role is known.
std::optional<std::string> matchingAction(const std::string& requested, const ElementRecord& record) {
    for (const auto& action : record.rawActions) {
        if (asciiLowercased(action) == asciiLowercased(requested)) return action;
    }
    std::vector<std::string> actions = record.role ? meaningfulRawActions(record.rawActions, *record.role) : record.rawActions;
    std::set<std::string> wanted = normalizedSecondaryActionCandidates(requested);
    std::vector<std::string> collected;
    for (const auto& action : actions) {
        std::set<std::string> keys = normalizedSecondaryActionCandidates(secondaryActionDisplayName(action));
        bool meets = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return wanted.count(key) > 0; });
        // An action listed twice is collected once, so a repeat does not make the request
        // ambiguous.
        if (meets && std::find(collected.begin(), collected.end(), action) == collected.end()) collected.push_back(action);
    }
    // Two different actions that fit the same request give nothing, rather than a guess between
    // them.
    if (collected.size() != 1) return std::nullopt;
    return collected.front();
}

std::string invalidSecondaryActionErrorMessage(const std::string& action, int64_t elementIndex) {
    return action + " is not a valid secondary action for " + std::to_string(elementIndex);
}

ToolCallResult ComputerUseService::performSecondaryAction(const SecondaryActionArguments& arguments) {
    const auto& [app, elementIndex, action] = arguments;
    auto snapshot = snapshotForElementAction(app);
    auto record = lookupElement(*snapshot, elementIndex);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->secondaryAction(arguments, *record);
    auto raw = matchingAction(action, *record);
    // Comes before the check for a backing object, so an unknown action name is the error reported
    // when both are wrong.
    if (!raw) throw ComputerUseError::message(invalidSecondaryActionErrorMessage(action, record->index));
    if (!record->element) {
        throw ComputerUseError::stateUnavailable("element " + elementIndex + " has no backing accessibility object");
    }
    if (AXError error = platform().accessibility().performAction(*record->element, *raw); error != AXError::success) {
        throw ComputerUseError::message(platform().texts().accessibilityCallFailed(AccessibilityCall::performAction, "", error));
    }
    // Gives the app a moment to react before actionResult reads its new state.
    pause(0.15);
    return actionResult(app, "perform_secondary_action");
}

}  // namespace tactory
