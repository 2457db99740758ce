#include "AtspiActions.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "AccessibilityVocabulary.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// "switch" is the primary action of Gecko's page tabs.
constexpr std::array<std::string_view, 7> pressNames = {"click", "activate", "press", "toggle", "jump", "open", "switch"};

// The action groups GTK 4 installs on its own widgets (context-menu entries of labels and texts,
// window management): every label and text would otherwise list them.
constexpr std::array<std::string_view, 10> gtkWidgetActionGroups = {
    "clipboard.", "selection.", "link.", "text.", "misc.", "menu.", "window.", "default.", "color.", "entry."};

bool isGtkWidgetAction(std::string_view key) {
    for (auto group : gtkWidgetActionGroups) {
        if (key.substr(0, group.size()) == group) return true;
    }
    return false;
}

std::string_view mappedName(std::string_view key) {
    if (key == "showmenu" || key == "show menu" || key == "menu" || key == "popup" || key == "menu.popup") {
        return ax::action::showMenu;
    }
    if (key == "increase" || key == "increment") return ax::action::increment;
    if (key == "decrease" || key == "decrement") return ax::action::decrement;
    return {};
}

}  // namespace

std::vector<AtspiActionName> axActionsForAtspiActions(const std::vector<std::string>& atspiNames, AtspiActionOwner owner) {
    std::vector<std::string> keys;
    keys.reserve(atspiNames.size());
    for (const auto& name : atspiNames) keys.push_back(asciiLowercased(trimmedWhitespaceAndNewlines(name)));
    if (owner == AtspiActionOwner::editableText) {
        for (auto& key : keys) {
            if (key == "activate") key.clear();
        }
    }

    // The press action: the highest-ranked press-like name the object publishes.
    int pressIndex = -1;
    for (auto candidate : pressNames) {
        auto found = std::find(keys.begin(), keys.end(), candidate);
        if (found != keys.end()) {
            pressIndex = int(found - keys.begin());
            break;
        }
    }
    bool hasClick = std::find(keys.begin(), keys.end(), "click") != keys.end();
    // Qt's menu bar items and submenu items only show their menu: pressing them does that.
    bool pressShowsMenu = false;
    if (pressIndex < 0) {
        for (size_t index = 0; index < keys.size(); ++index) {
            if (keys[index] == "showmenu") {
                pressIndex = int(index);
                pressShowsMenu = true;
                break;
            }
        }
    }

    std::vector<AtspiActionName> actions;
    std::vector<std::string> seen;
    for (size_t index = 0; index < keys.size(); ++index) {
        const std::string& key = keys[index];
        std::string name;
        if (key.empty()) continue;
        if (int(index) == pressIndex) {
            name = ax::action::press;
            if (pressShowsMenu) {
                actions.push_back({name, int(index)});
                seen.push_back(name);
                name = ax::action::showMenu;
            }
        } else if (hasClick && (key == "press" || key == "release")) {
            continue;
        } else if (key == "setfocus") {
            continue;
        } else if (key == "clickancestor") {
            // Gecko offers "clickAncestor" on every object of a page and of its own window: it clicks the
            // nearest clickable ancestor, which has its own press.
            continue;
        } else if (auto mapped = mappedName(key); mapped.empty() && isGtkWidgetAction(key)) {
            continue;
        } else if (auto mapped = mappedName(key); !mapped.empty()) {
            name = mapped;
        } else {
            name = atspiNames[index];
        }
        // One entry per name: the first action that carries it performs it.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        actions.push_back({name, int(index)});
    }
    return actions;
}

}  // namespace tactory
