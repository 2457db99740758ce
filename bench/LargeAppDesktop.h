/*
 * Writes the JSON text of a simulated desktop by joining strings, from the innermost elements
 * outwards. The text is the same on every call except for the screen capture permission.
 * Benchmarks depend on its pid, app name and element positions, so a layout change must be matched
 * there.
 */
#pragma once

// The large simulated app the benchmarks share.

#include <string>

namespace tactory {

// A 1280 × 800 window of 40 titled groups, each holding a toolbar of buttons, texts, check boxes and
// text fields: 1 + 40 × 30 - 1 = 1200 numbered lines with the budget's cut at the end.
inline std::string largeAppDesktop(bool screenCapture) {
    std::string groups;
    for (int g = 0; g < 40; ++g) {
        std::string kids;
        for (int k = 0; k < 29; ++k) {
            std::string n = std::to_string(g) + "." + std::to_string(k);
            // Columns are 40 apart and rows 19. Group 39's first button gets [10, 751, 36, 16],
            // which holds the point (12, 753) that the press benchmark looks up.
            std::string frame = "[" + std::to_string(10 + k * 40) + ", " + std::to_string(10 + g * 19) + ", 36, 16]";
            if (!kids.empty()) kids += ",";
            // The 29 children come out as 8 buttons and 7 of each other kind, since k = 28 is a
            // button again.
            switch (k % 4) {
            case 0: kids += R"({"role": "AXButton", "title": "Button )" + n + R"(", "actions": ["AXPress", "AXShowMenu"], "frame": )" + frame + "}"; break;
            case 1: kids += R"({"role": "AXStaticText", "value": "Label )" + n + R"(", "frame": )" + frame + "}"; break;
            case 2: kids += R"({"role": "AXCheckBox", "title": "Option )" + n + R"(", "value": 1, "settable": ["AXValue"], "frame": )" + frame + "}"; break;
            default: kids += R"({"role": "AXTextField", "description": "Field )" + n + R"(", "value": "text )" + n + R"(", "settable": ["AXValue"], "frame": )" + frame + "}";
            }
        }
        if (!groups.empty()) groups += ",";
        groups += R"({"role": "AXGroup", "title": "Group )" + std::to_string(g) + R"(", "frame": [0, )" +
                  std::to_string(g * 19) + R"(, 1280, 19], "children": [)" + kids + "]}";
    }
    // The permission is written as a bare JSON true or false, not as a quoted string.
    return std::string(R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
      "permissions": {"screenCapture": )") + (screenCapture ? "true" : "false") + R"(},
      "apps": [{"pid": 42, "name": "Large", "bundleIdentifier": "sample.large", "windows": [
        {"number": 1, "title": "Large", "frame": [0, 0, 1280, 800], "children": [)" + groups + "]}]}]}";
}

}  // namespace tactory
