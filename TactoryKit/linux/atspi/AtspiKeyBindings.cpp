#include "AtspiKeyBindings.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <string>
#include <utility>

#include "TextUtilities.h"

namespace tactory {
namespace {

// Qt's key names where they differ from X11's keysym names.
constexpr std::array<std::pair<std::string_view, unsigned long>, 14> qtKeyNames = {{
    {"esc", XK_Escape}, {"del", XK_Delete}, {"ins", XK_Insert}, {"pgup", XK_Page_Up}, {"pgdown", XK_Page_Down},
    {"backspace", XK_BackSpace}, {"return", XK_Return}, {"enter", XK_KP_Enter}, {"space", XK_space}, {"tab", XK_Tab},
    {"left", XK_Left}, {"right", XK_Right}, {"up", XK_Up}, {"down", XK_Down},
}};

uint32_t modifierNamed(std::string_view name) {
    std::string key = asciiLowercased(name);
    if (key == "primary" || key == "control" || key == "ctrl") return KeyBindingModifier::control;
    if (key == "shift") return KeyBindingModifier::shift;
    if (key == "alt" || key == "mod1") return KeyBindingModifier::alt;
    if (key == "super" || key == "meta" || key == "mod4") return KeyBindingModifier::super;
    return 0;
}

unsigned long keysymNamed(std::string_view name) {
    if (name.empty()) return NoSymbol;
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) > 0x20 && static_cast<unsigned char>(name[0]) < 0x7F) {
        return static_cast<unsigned char>(name[0]);
    }
    std::string key = asciiLowercased(name);
    for (const auto& [qtName, keysym] : qtKeyNames) {
        if (key == qtName) return keysym;
    }
    std::string text(name);
    KeySym keysym = XStringToKeysym(text.c_str());
    return keysym == NoSymbol ? NoSymbol : static_cast<unsigned long>(keysym);
}

// "<Primary><Shift>z", GTK's form.
std::vector<KeyCombination> gtkCombination(std::string_view field) {
    uint32_t modifiers = 0;
    while (!field.empty() && field.front() == '<') {
        size_t close = field.find('>');
        if (close == std::string_view::npos) return {};
        uint32_t modifier = modifierNamed(field.substr(1, close - 1));
        if (!modifier) return {};
        modifiers |= modifier;
        field.remove_prefix(close + 1);
    }
    unsigned long keysym = keysymNamed(field);
    if (keysym == NoSymbol) return {};
    return {normalizedKeyCombination(modifiers, keysym)};
}

// "Ctrl+Shift+Z", Qt's form; a trailing "+" is the plus key ("Ctrl++").
std::vector<KeyCombination> qtCombination(std::string_view field) {
    uint32_t modifiers = 0;
    while (true) {
        size_t plus = field.find('+');
        if (plus == std::string_view::npos || plus + 1 >= field.size()) break;
        uint32_t modifier = modifierNamed(field.substr(0, plus));
        if (!modifier) return {};
        modifiers |= modifier;
        field.remove_prefix(plus + 1);
    }
    unsigned long keysym = keysymNamed(field);
    if (keysym == NoSymbol) return {};
    return {normalizedKeyCombination(modifiers, keysym)};
}

}  // namespace

KeyCombination normalizedKeyCombination(uint32_t modifiers, unsigned long keysym) {
    KeySym lower = 0, upper = 0;
    XConvertCase(static_cast<KeySym>(keysym), &lower, &upper);
    return {modifiers, static_cast<unsigned long>(lower)};
}

bool isShortcut(const KeyCombination& combination) {
    if (combination.modifiers & (KeyBindingModifier::control | KeyBindingModifier::alt | KeyBindingModifier::super)) {
        return true;
    }
    unsigned long keysym = combination.keysym;
    bool typesCharacter = (keysym >= 0x20 && keysym <= 0xFF) || (keysym >= 0x01000100 && keysym <= 0x0110FFFF) ||
                          (keysym >= XK_KP_Multiply && keysym <= XK_KP_9) || keysym == XK_KP_Equal ||
                          keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_Tab || keysym == XK_BackSpace ||
                          (keysym >= XK_Home && keysym <= XK_End);
    return !typesCharacter;
}

std::vector<KeyCombination> keyCombinationsOfBinding(std::string_view binding) {
    std::vector<KeyCombination> combinations;
    size_t start = 0;
    while (start <= binding.size()) {
        size_t end = binding.find(';', start);
        if (end == std::string_view::npos) end = binding.size();
        std::string field = trimmedWhitespaceAndNewlines(binding.substr(start, end - start));
        start = end + 1;
        // A menu path ("<Alt>f:q") and GTK 4's "<VoidSymbol>" are no combinations.
        if (field.empty() || field.find(':') != std::string::npos) continue;
        std::vector<KeyCombination> found = field.front() == '<' ? gtkCombination(field) : qtCombination(field);
        for (const auto& combination : found) {
            // A bare mnemonic letter works only while its menu is open.
            if (isShortcut(combination)) combinations.push_back(combination);
        }
        if (end == binding.size()) break;
    }
    return combinations;
}

}  // namespace tactory
