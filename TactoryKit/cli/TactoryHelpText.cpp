/*
 * Holds the command line's help pages as constant text and picks one by topic. The call page is
 * the exception: it is put together on request, so that the pause it names comes from
 * tactoryDefaultInterCallDelay through formatTactoryDelay. The general page also serves as the
 * tail of the answer to an unknown topic.
 */
#include "TactoryHelpText.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "TactoryCLI.h"

namespace tactory {
namespace {

// In the command list the description of "call <tool>" starts one column further right than the
// others; the page is kept exactly as it has always been printed.
constexpr std::string_view generalHelp = R"page(Tactory

Usage:
  tactory [command] [options]
  tactory

Commands:
  mcp                  Start the stdio MCP server.
  doctor               Print permission status and launch onboarding if needed.
  list-apps            Print running or recently used apps.
  snapshot <app>       Print the current accessibility snapshot for an app.
  call <tool>           Call one tool, or run a JSON array of tool calls.
  turn-ended           Notify the running MCP process that the host turn ended.
  help [command]       Show general or command-specific help.
  version              Print the CLI version.

Global options:
  -h, --help           Show help.
  -v, --version        Show version.

Notes:
  Running without a command launches the permission onboarding app.
  Use `tactory help <command>` for command-specific help.)page";

constexpr std::string_view mcpHelp = R"page(Usage:
  tactory mcp

Start the stdio MCP server.)page";

constexpr std::string_view doctorHelp = R"page(Usage:
  tactory doctor

Print the current Accessibility and Screen Recording permission state.
If permissions are missing, this also launches the onboarding app.)page";

constexpr std::string_view listAppsHelp = R"page(Usage:
  tactory list-apps

Print running apps plus recently used apps that can be targeted by Computer Use.)page";

// The defaults 500, 1200 and 64 are typed into this text, not taken from
// SnapshotTextLimit::defaults() and AccessibilityTreeLimits, so a change there has to be repeated
// here.
constexpr std::string_view snapshotHelp = R"page(Usage:
  tactory snapshot [--text-limit <positive-int|max>] [--max-tree-nodes <positive-int>] [--max-tree-depth <positive-int>] <app>

Arguments:
  <app>                App name or bundle identifier to inspect.

Options:
  --text-limit         Override the default 500 character text limit. Use `max` for full text.
  --max-tree-nodes     Override the default 1200 node accessibility tree budget.
  --max-tree-depth     Override the default 64 level accessibility tree depth.

Print the current accessibility snapshot for the target app.)page";

// Ends in the middle of a sentence, with a trailing space, because callHelp() appends the delay
// and the remaining words. An edit to the last line has to keep that join intact.
constexpr std::string_view callHelpPrefix = R"page(Usage:
  tactory call <tool> [--args '<json-object>']
  tactory call <tool> [--args-file <path>]
  tactory call --calls '<json-array>' [--sleep <seconds>]
  tactory call --calls-file <path> [--sleep <seconds>]

Examples:
  tactory call list_apps
  tactory call get_app_state --args '{"app":"TextEdit"}'
  tactory call --calls '[{"tool":"get_app_state","args":{"app":"TextEdit"}},{"tool":"press_key","args":{"app":"TextEdit","key":"Return"}}]'
  tactory call --calls-file examples/textedit-overlay-seq.json --sleep 0.5

The JSON array form keeps all calls in one process so follow-up actions
can reuse the app state and element indices captured by get_app_state.
Sequence execution stops after the first tool result with isError=true.
Sequence runs sleep )page";

constexpr std::string_view turnEndedHelp = R"page(Usage:
  tactory turn-ended [--previous-notify <argv>] [payload]

Notify a running local MCP process that the current host turn has ended.
A host agent's legacy notify appends the after-agent JSON payload as the last argument.)page";

constexpr std::string_view versionHelp = R"page(Usage:
  tactory version
  tactory --version
  tactory -v

Print the CLI version.)page";

constexpr std::string_view helpHelp = R"page(Usage:
  tactory help [command]

Show general help or help for a specific command.)page";

// With a delay of 1.0 the page ends in "Sequence runs sleep 1s between successful operations by
// default."
std::string callHelp() {
    return std::string(callHelpPrefix) + formatTactoryDelay(tactoryDefaultInterCallDelay) +
           " between successful operations by default.";
}

}  // namespace

std::string formatTactoryDelay(double seconds) {
    // Room for the longest fixed form of a whole double (309 digits and a sign).
    char buffer[400];
    std::to_chars_result result;
    // Whole values take the fixed branch with no decimals, so 2.0 gives "2s" and 1e20 is written
    // out in full digits instead of with an exponent. Infinity equals its own truncation, so the
    // finite test is what sends it to the other branch.
    if (std::isfinite(seconds) && seconds == std::trunc(seconds)) {
        // Negative zero compares equal to 0 and would keep its sign in the output without this
        // assignment.
        if (seconds == 0) seconds = 0;  // no "-0"
        result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 0);
    } else {
        // With no format given, to_chars takes the shorter of fixed and scientific notation: 0.5
        // gives "0.5" and 0.00001 gives "1e-05".
        result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    }
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // result.ptr.
    return std::string(buffer, result.ptr) + "s";
}

// Topics are compared exactly, including case.
std::string tactoryHelpText(const std::optional<std::string>& command) {
    if (!command) return std::string(generalHelp);
    const std::string& topic = *command;
    if (topic == "mcp") return std::string(mcpHelp);
    if (topic == "doctor") return std::string(doctorHelp);
    if (topic == "list-apps") return std::string(listAppsHelp);
    if (topic == "snapshot") return std::string(snapshotHelp);
    if (topic == "call") return callHelp();
    if (topic == "turn-ended") return std::string(turnEndedHelp);
    if (topic == "version") return std::string(versionHelp);
    if (topic == "help") return std::string(helpHelp);
    // An unknown topic is answered with text and not with an exception, so the help command that
    // prints it still returns 0.
    return "Unknown help topic: " + topic + "\n\n" + std::string(generalHelp);
}

}  // namespace tactory
