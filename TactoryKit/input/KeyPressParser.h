#pragma once

// Key combinations written in the style of xdotool ("cmd+shift+t", "Return", "ctrl+kp_add") as
// one key code for the main key and the modifiers in the order written. A key code names a key by
// its meaning (the virtual key codes of the US layout); each backend turns it into the key of the
// same meaning on the keyboard layout in use, so a combination stays the same combination.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tactory {

struct ParsedKeyPress {
    struct Modifier {
        uint64_t flag = 0;     // ModifierFlag bit
        uint16_t keyCode = 0;  // the modifier key itself
        friend bool operator==(const Modifier&, const Modifier&) = default;
    };
    uint16_t keyCode = 0;
    std::vector<Modifier> modifiers;  // in the order written, duplicates kept
    std::string displayValue;         // the main key's token after normalisation ("pageup")
    friend bool operator==(const ParsedKeyPress&, const ParsedKeyPress&) = default;
};

namespace KeyPressParser {

// Throws ComputerUseError::invalidArguments "key specification is empty",
// "unsupported modifier '<token>'" or "unsupported key '<combination>'".
ParsedKeyPress parse(std::string_view combination);

// Every key token with its code, in table order (for the table test and the docs).
const std::vector<std::pair<std::string, uint16_t>>& keyTokens();

}  // namespace KeyPressParser

}  // namespace tactory
