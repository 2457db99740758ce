/*
 * Turns raw action names into the words shown for an element and into the keys under which a name
 * can be looked up. The main path filters the raw names by role, gives each one left a display
 * name, and goes back to the raw name wherever the display name would be ambiguous. Descriptions
 * of the form "Name: ..." go through one label finder, which serves both naming and key building.
 * Nothing is kept between calls except constant tables, so the functions need no order of calls.
 */
#include "ElementActionNames.h"

#include <algorithm>
#include <array>

#include "AccessibilityVocabulary.h"
#include "ElementAttributes.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

constexpr std::array<std::string_view, 3> primaryClickActions = {ax::action::press, ax::action::confirm, ax::action::open};
// Press and confirm are dropped because they count as primary clicks; open is a primary click too
// but is not in this list, so it stays among the listed actions. Matching against this table is
// case-sensitive, unlike the test for a primary click.
constexpr std::array<std::string_view, 6> alwaysExcludedActions = {
    ax::action::press, ax::action::showDefaultUI, ax::action::showAlternateUI, ax::action::showMenu, ax::action::confirm, ax::action::scrollToVisible};
constexpr std::array<std::string_view, 4> menuRoles = {ax::role::menuBar, ax::role::menuBarItem, ax::role::menu, ax::role::menuItem};
constexpr std::array<std::string_view, 2> menuExcludedActions = {ax::action::cancel, ax::action::pick};
constexpr std::array<std::string_view, 3> nameEndingLabels = {"target", "selector", "button clicked"};

template <class List>
bool contains(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return lowercasedUnicode(a) == lowercasedUnicode(b);
}

bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Finds `label` (ignoring ASCII case) from `start` where it begins the text or follows white space
// and is followed, after optional white space, by a colon. Returns the label's start and the
// position of the colon.
std::optional<std::pair<size_t, size_t>> findDescriptionLabel(std::string_view label, std::string_view text,
                                                               size_t start) {
    // An empty label would match at every position without moving the search forward, so the loop
    // below might never end.
    if (label.empty()) return std::nullopt;
    // Positions found in the folded copies are used on the original text, so folding must keep
    // every byte in place. That is why it is limited to ASCII.
    std::string foldedText = asciiLowercased(text);
    std::string foldedLabel = asciiLowercased(label);
    size_t from = start;
    while (from <= foldedText.size()) {
        size_t match = foldedText.find(foldedLabel, from);
        if (match == std::string::npos) return std::nullopt;
        size_t end = match + foldedLabel.size();
        bool boundaryBefore = match == 0 || isAsciiWhitespace(text[match - 1]);
        size_t colon = end;
        while (colon < text.size() && isAsciiWhitespace(text[colon])) ++colon;
        if (boundaryBefore && colon < text.size() && text[colon] == ':') return std::make_pair(match, colon);
        // A rejected match is skipped whole. With label "name" and text "Filename: a\nName: b",
        // the match at 4 fails because "e" stands before it, the search resumes at 8, and the
        // match at 12 is accepted with its colon at 16.
        from = end;
    }
    return std::nullopt;
}

// Makes spellings of one name comparable: " Scroll__Up " and "scroll-up" both give "scroll up". A
// name of nothing but separators gives an empty key, which the caller must drop.
std::string normalizedActionKey(std::string_view name) {
    std::string text = trimmedWhitespaceAndNewlines(name);
    for (char& c : text) {
        if (c == '_' || c == '-') c = ' ';
    }
    std::string joined;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isAsciiWhitespace(text[i])) ++i;
        size_t begin = i;
        while (i < text.size() && !isAsciiWhitespace(text[i])) ++i;
        if (i > begin) {
            if (!joined.empty()) joined += ' ';
            joined.append(text, begin, i - begin);
        }
    }
    return lowercasedUnicode(joined);
}

}  // namespace

bool hasPrimaryClickAction(const std::vector<std::string>& actions) {
    return std::any_of(actions.begin(), actions.end(), [](const std::string& action) {
        return std::any_of(primaryClickActions.begin(), primaryClickActions.end(),
                           [&](std::string_view primary) { return equalIgnoringCase(action, primary); });
    });
}

std::vector<std::string> meaningfulRawActions(const std::vector<std::string>& actions, std::string_view role) {
    bool isMenuRole = contains(menuRoles, role);
    std::vector<std::string> kept;
    for (const auto& action : actions) {
        if (contains(alwaysExcludedActions, action)) continue;
        if (isMenuRole && contains(menuExcludedActions, action)) continue;
        kept.push_back(action);
    }
    // A vertically scrolling area offers only its vertical page actions.
    if (role == ax::role::scrollArea && (contains(actions, ax::action::scrollUpByPage) || contains(actions, ax::action::scrollDownByPage))) {
        // Horizontal paging goes only if the area also pages up or down; an area that pages only
        // sideways keeps both actions.
        std::erase_if(kept, [](const std::string& action) {
            return action == ax::action::scrollLeftByPage || action == ax::action::scrollRightByPage;
        });
    }
    return kept;
}

std::string secondaryActionDisplayName(const std::string& rawAction) {
    // A description's own name wins over the rules below, which expect a plain platform name.
    if (auto described = accessibilityActionDescriptionName(rawAction)) return *described;
    if (rawAction == ax::action::zoomWindow) return "zoom the window";
    std::string bare = rawAction.starts_with("AX") ? rawAction.substr(2) : rawAction;
    // Six is the length of "ByPage". "AXScrollUpByPage" becomes "ScrollUpByPage", then "ScrollUp",
    // and is finally split into "Scroll Up".
    for (size_t at = bare.find("ByPage"); at != std::string::npos; at = bare.find("ByPage", at)) bare.erase(at, 6);
    return splitCamelCase(bare);
}

std::vector<std::string> meaningfulActions(const std::vector<std::string>& actions, std::string_view role) {
    std::vector<std::string> raw = meaningfulRawActions(actions, role);
    std::vector<std::string> names;
    std::vector<std::set<std::string>> keys;
    names.reserve(raw.size());
    for (const auto& action : raw) {
        names.push_back(secondaryActionDisplayName(action));
        keys.push_back(normalizedSecondaryActionCandidates(names.back()));
    }
    std::vector<std::string> shown;
    shown.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        bool clashes = false;
        for (size_t j = 0; j < raw.size() && !clashes; ++j) {
            if (j == i) continue;
            // One shared key is enough, and the test works both ways, so both entries fall back.
            // "AXScrollUp" and "AXScrollUpByPage" would both read "Scroll Up", so each shows its
            // raw name.
            clashes = std::any_of(keys[i].begin(), keys[i].end(), [&](const std::string& key) { return keys[j].count(key) > 0; });
        }
        if (!clashes) {
            // This looks through the unfiltered list, since a hidden action can still be meant by
            // name. "Name: AXPress" would display as "AXPress"; if the element also has the real
            // AXPress, the full raw text is shown instead.
            clashes = std::any_of(actions.begin(), actions.end(), [&](const std::string& action) {
                return action != raw[i] && equalIgnoringCase(action, names[i]);
            });
        }
        shown.push_back(clashes ? raw[i] : names[i]);
    }
    return shown;
}

std::optional<std::string> accessibilityActionDescriptionName(std::string_view action) {
    auto valueStart = actionDescriptionValueStart("name", action);
    if (!valueStart) return std::nullopt;
    size_t end = action.size();
    for (auto label : nameEndingLabels) {
        // The earliest ending label wins, whatever its order in the table. For "Name:
        // Archive\nTarget: x" the value starts at 6 and "Target" at 14, which leaves "Archive"
        // after trimming. In "Name:\nTarget: x" both positions are 6, so the name is empty and
        // none is returned.
        if (auto found = actionDescriptionLabelStart(label, action, *valueStart)) end = std::min(end, *found);
    }
    std::string name = trimmedWhitespaceAndNewlines(action.substr(*valueStart, end - *valueStart));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<size_t> actionDescriptionValueStart(std::string_view label, std::string_view text) {
    auto found = findDescriptionLabel(label, text, 0);
    if (!found) return std::nullopt;
    // Skipping blanks also crosses line feeds, and the result may equal the text's length when
    // nothing follows the colon.
    size_t position = found->second + 1;
    while (position < text.size() && isAsciiWhitespace(text[position])) ++position;
    return position;
}

std::optional<size_t> actionDescriptionLabelStart(std::string_view label, std::string_view text, size_t start) {
    if (start > text.size()) return std::nullopt;
    auto found = findDescriptionLabel(label, text, start);
    if (!found) return std::nullopt;
    return found->first;
}

std::set<std::string> normalizedSecondaryActionCandidates(std::string_view name) {
    std::set<std::string> keys;
    if (auto key = normalizedActionKey(name); !key.empty()) keys.insert(key);
    // A described action can be found by its full text or by its name part alone; for a plain name
    // there is just the first key.
    if (auto described = accessibilityActionDescriptionName(name)) {
        if (auto key = normalizedActionKey(*described); !key.empty()) keys.insert(key);
    }
    return keys;
}

}  // namespace tactory
