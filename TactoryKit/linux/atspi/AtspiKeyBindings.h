#pragma once

// The key bindings apps publish with their actions (`Action.GetKeyBinding`), read as key
// combinations so that a key addressed to an app whose toolkit ignores synthetic key events can be
// delivered by performing the action that carries it. The formats:
// - GTK 3: "mnemonic;menu path;accelerator", e.g. "q;<Alt>f:q;<Primary>q" (the accelerator in
//   gtk_accelerator_name's form); a menu's own mnemonic with its modifier, "<Alt>f";
// - Qt 5: "Ctrl+Q", "Alt+S", "F11", "Esc";
// - GTK 4 publishes "<Space>" for a button's click and nothing for the rest.
// Menu paths and bare mnemonics (a letter that works only while its menu is open) are no bindings.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tactory {

namespace KeyBindingModifier {
inline constexpr uint32_t shift = 1u << 0;
inline constexpr uint32_t control = 1u << 1;
inline constexpr uint32_t alt = 1u << 2;
inline constexpr uint32_t super = 1u << 3;
}  // namespace KeyBindingModifier

struct KeyCombination {
    uint32_t modifiers = 0;
    unsigned long keysym = 0;  // lower-case for letters
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// The combinations one published binding text stands for.
std::vector<KeyCombination> keyCombinationsOfBinding(std::string_view binding);

// A combination as this backend delivers it: letters lower-cased; a bare character or navigation
// key needs a modifier to count as a shortcut (see `isShortcut`).
KeyCombination normalizedKeyCombination(uint32_t modifiers, unsigned long keysym);
// Whether a combination may match a binding: it has Control, Alt or Super, or its key types no
// character (F1, Escape, Delete ...). A bare letter is typing, never a menu's accelerator.
bool isShortcut(const KeyCombination& combination);

}  // namespace tactory
