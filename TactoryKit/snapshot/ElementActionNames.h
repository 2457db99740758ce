#pragma once

// What an element's action names mean to the agent: whether it has a primary click action, and
// which secondary actions its tree line offers, in words ("Raise", "Scroll Up").

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tactory {

// True when an action is "AXPress", "AXConfirm" or "AXOpen", ignoring case.
bool hasPrimaryClickAction(const std::vector<std::string>& actions);
// The actions left after dropping those a click covers and those only assistive software uses.
std::vector<std::string> meaningfulRawActions(const std::vector<std::string>& actions, std::string_view role);
// The display name of one raw action, before the clash rules of `meaningfulActions`.
std::string secondaryActionDisplayName(const std::string& rawAction);
// One display name per entry of `meaningfulRawActions`; the platform name replaces a display name
// that would clash with another entry or with another real action.
std::vector<std::string> meaningfulActions(const std::vector<std::string>& actions, std::string_view role);

// The name part of a described custom action ("Name: Archive\nTarget: ...\nSelector: ...").
std::optional<std::string> accessibilityActionDescriptionName(std::string_view action);
// Byte position after "label:" and the blanks following it, where the label starts the text or
// follows white space; the search ignores case.
std::optional<size_t> actionDescriptionValueStart(std::string_view label, std::string_view text);
// Byte position where such a label begins, searching from `start`.
std::optional<size_t> actionDescriptionLabelStart(std::string_view label, std::string_view text, size_t start);
// The lower-case keys under which a name may be looked up.
std::set<std::string> normalizedSecondaryActionCandidates(std::string_view name);

}  // namespace tactory
