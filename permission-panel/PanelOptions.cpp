/*
 * Reads the arguments once from left to right and checks the result only at the end, so the order
 * of the options does not matter. A repeated option with a usable value replaces the earlier one.
 */
#include "PanelOptions.h"

#include <cstdint>
#include <limits>

namespace corvane {

const char* const panelUsageText =
    "usage: corvane-cu-permission-panel --app <Corvane.app> --mode accessory|onboarding "
    "[--pane Accessibility|ScreenCapture] [--title Corvane] [--icon <png>] [--status-file <json>] "
    "[--parent-pid N]\n";

std::optional<pid_t> parseParentPid(const std::string& text) {
    size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Refuses empty text and a sign without digits.
    if (position == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; position < text.size(); ++position) {
        char digit = text[position];
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
        // One past the largest magnitude is already out of range for either sign.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // The loop lets 2147483648 through, the magnitude of the smallest 32-bit number; with a plus
    // sign or none it is one too large and stops here.
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    if (value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

std::optional<Options> parsePanelOptions(const std::vector<std::string>& arguments,
                                         const std::function<bool(const std::string&)>& pathExists) {
    if (arguments.empty()) return std::nullopt;
    Options options;
    size_t index = 0;
    while (index < arguments.size()) {
        const std::string& key = arguments[index];
        std::optional<std::string> value;
        // The next argument is the value even when it looks like a key: "--title --mode
        // onboarding" sets the title to "--mode" and then skips "onboarding".
        if (index + 1 < arguments.size()) value = arguments[index + 1];
        if (key == "--app") {
            // As the last argument, without a value, this clears any earlier path, and the final
            // check then refuses the command line.
            options.appPath = value;
        } else if (key == "--title") {
            if (value) options.title = *value;
        } else if (key == "--mode") {
            if (value) options.mode = *value;
        } else if (key == "--pane") {
            if (value) options.pane = *value;
        } else if (key == "--icon") {
            options.iconPath = value;
        } else if (key == "--status-file") {
            options.statusFile = value;
        } else if (key == "--parent-pid") {
            if (value) {
                // Unreadable text leaves the parent pid as it was and does not fail the command
                // line.
                if (auto pid = parseParentPid(*value)) options.parentPid = pid;
            }
        } else {
            // Not an option of this program: skipped alone, the next argument is read as a key.
            index += 1;
            continue;
        }
        index += 2;
    }
    // Mode and pane have defaults that pass the checks below, so the app path is the one option
    // that must be given.
    if (!options.appPath || !pathExists(*options.appPath)) return std::nullopt;
    if (options.mode != "accessory" && options.mode != "onboarding") return std::nullopt;
    if (options.pane != "Accessibility" && options.pane != "ScreenCapture") return std::nullopt;
    return options;
}

}  // namespace corvane
