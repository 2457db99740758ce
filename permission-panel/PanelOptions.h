#pragma once

// The command line of corvane-cu-permission-panel: option–value pairs, checked before anything is
// shown. A command line that cannot be used gets the usage text and exit status 64.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr int usageExitStatus = 64;
extern const char* const panelUsageText;

struct Options {
    std::optional<std::string> appPath;
    std::string title = "Corvane";
    std::string mode = "accessory";
    std::string pane = "Accessibility";
    std::optional<std::string> iconPath;
    std::optional<std::string> statusFile;
    std::optional<pid_t> parentPid;
};

// The options of `arguments` (the program name left out), or nothing when the command line needs
// the usage text. `pathExists` answers whether a file or directory is at a path.
std::optional<Options> parsePanelOptions(const std::vector<std::string>& arguments,
                                         const std::function<bool(const std::string&)>& pathExists);

// A process id given on the command line: a decimal 32-bit number with an optional sign. Zero and
// negative numbers name process groups rather than a process, so they are refused like text.
std::optional<pid_t> parseParentPid(const std::string& text);

}  // namespace corvane
