/*
 * Checks the command line from argument list to parsed command or error, then the help pages and
 * the version lookup that serve it. Tables of literal cases drive most tests, and a scoped trace
 * names the failing row because the rows of a table share one assertion. Parsing errors carry a
 * message and an optional help topic, and the topic selects the page that the error description
 * appends. The version tests write small bundles to the temporary directory and delete them again.
 * Defaults and wording are spelled out here, so changing them in the program means changing these
 * tables too.
 */
#include "TactoryCLI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "TactoryHelpText.h"
#include "TactoryVersion.h"

namespace tactory {
namespace {

using Args = std::vector<std::string>;
using Command = TactoryCLICommand;
using Invocation = TactoryCallInvocation;

// Keeps the snapshot rows below short. An unlimited text limit is a separate value,
// SnapshotTextLimit::max(), not a large count.
SnapshotTextLimit limit(int64_t count) { return SnapshotTextLimit::count(count); }

// The arguments leave out the program name, so an empty list stands for running `tactory` alone.
struct ParseCase {
    Args arguments;
    Command expected;
};

TEST(TactoryCLI, ParsesEveryCommandForm) {
    // Rows that omit an option show its default: 1 second between sequence steps, 500 characters
    // of text, 1200 nodes and 64 levels. A single call tolerates `--sleep 1`, which equals the
    // default, while the error table shows that other delays are refused there. Options and the
    // tool or app name may come in either order.
    const ParseCase cases[] = {
        {{}, Command::launchOnboarding()},
        {{"help"}, Command::help()},
        {{"--help"}, Command::help()},
        {{"-h", "doctor"}, Command::help("doctor")},
        {{"--help", "doctor"}, Command::help("doctor")},
        {{"help", "no-such-topic"}, Command::help("no-such-topic")},
        {{"version"}, Command::version()},
        {{"--version"}, Command::version()},
        {{"-v"}, Command::version()},
        {{"mcp"}, Command::mcp()},
        {{"doctor"}, Command::doctor()},
        {{"list-apps"}, Command::listApps()},
        {{"mcp", "--help"}, Command::help("mcp")},
        {{"doctor", "-h"}, Command::help("doctor")},
        {{"list-apps", "--help"}, Command::help("list-apps")},
        {{"call", "--help"}, Command::help("call")},
        {{"snapshot", "-h"}, Command::help("snapshot")},
        {{"turn-ended", "--help"}, Command::help("turn-ended")},
        // Single calls.
        {{"call", "list_apps"}, Command::call(Invocation::single("list_apps"))},
        {{"call", "list_apps", "--sleep", "1"}, Command::call(Invocation::single("list_apps"))},
        {{"call", "get_app_state", "--args", R"({"app":"TextEdit"})"},
         Command::call(Invocation::single("get_app_state", R"({"app":"TextEdit"})"))},
        {{"call", "--args-file", "a.json", "click"}, Command::call(Invocation::single("click", std::nullopt, "a.json"))},
        // A repeated option replaces the earlier value; an option's value may begin with a dash.
        {{"call", "t", "--args", "{}", "--args", "[]"}, Command::call(Invocation::single("t", "[]"))},
        {{"call", "t", "--args", "--help"}, Command::call(Invocation::single("t", "--help"))},
        // Sequences.
        {{"call", "--calls", "[]"}, Command::call(Invocation::sequence("[]", std::nullopt, 1.0))},
        {{"call", "--calls-file", "s.json", "--sleep", "0"}, Command::call(Invocation::sequence(std::nullopt, "s.json", 0))},
        {{"call", "--sleep", "0.25", "--calls", "[]"}, Command::call(Invocation::sequence("[]", std::nullopt, 0.25))},
        {{"call", "--calls", "[]", "--sleep", "+2e1"}, Command::call(Invocation::sequence("[]", std::nullopt, 20))},
        {{"call", "--calls", "[]", "--sleep", ".5"}, Command::call(Invocation::sequence("[]", std::nullopt, 0.5))},
        {{"call", "--calls", "[]", "--sleep", "-0"}, Command::call(Invocation::sequence("[]", std::nullopt, 0))},
        // Turn ended: the notifier argument is dropped, the last text is the payload.
        {{"turn-ended"}, Command::turnEnded()},
        {{"turn-ended", R"({"type":"agent-turn-complete"})"}, Command::turnEnded(R"({"type":"agent-turn-complete"})")},
        {{"turn-ended", "--previous-notify", "notify-send hi", "{}"}, Command::turnEnded("{}")},
        {{"turn-ended", "--previous-notify", "--help"}, Command::turnEnded()},
        // Snapshots.
        {{"snapshot", "TextEdit"}, Command::snapshot("TextEdit", limit(500), {1200, 64})},
        {{"snapshot", "--text-limit", "MaX", "com.example.app"},
         Command::snapshot("com.example.app", SnapshotTextLimit::max(), {1200, 64})},
        {{"snapshot", "--max-tree-nodes", "+5", "A"}, Command::snapshot("A", limit(500), {5, 64})},
        {{"snapshot", "A", "--max-tree-depth", "9223372036854775807"},
         Command::snapshot("A", limit(500), {1200, std::numeric_limits<int64_t>::max()})},
        {{"snapshot", "--text-limit", "7", "--text-limit", "8", "--max-tree-depth", "3", "A"},
         Command::snapshot("A", limit(8), {1200, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Compares whole commands, so a row also fails when an option it does not mention has
        // moved away from its default.
        EXPECT_EQ(parseTactoryCLI(c.arguments), c.expected);
    }
}

// An empty helpTopic means that the error points to the general help page instead of the page of
// one command.
struct ErrorCase {
    Args arguments;
    std::string message;
    std::optional<std::string> helpTopic;
};

TEST(TactoryCLI, ReportsTheFirstFailingCheckWithItsHelpTopic) {
    const std::optional<std::string> general;
    // Rows with several mistakes fix the order of the checks. In `call t -x --sleep` the unknown
    // option is reported before the missing value, because arguments are read from left to right.
    // Conflicts between options come after that: with a tool name, --calls and --calls-file
    // together, the two sources are reported before the tool name. In `call --args --calls` the
    // second word is the value of the first, so no tool and no sequence remain.
    const ErrorCase cases[] = {
        {{"help", "a", "b"}, "help accepts at most one command", general},
        {{"-v", "x"}, "version does not accept any arguments", general},
        {{"version", "--help"}, "version does not accept any arguments", general},
        {{"mcp", "--help", "x"}, "mcp does not accept any arguments", "mcp"},
        {{"doctor", "now"}, "doctor does not accept any arguments", "doctor"},
        {{"list-apps", "-x"}, "list-apps does not accept any arguments", "list-apps"},
        {{"frobnicate"}, "Unknown command: frobnicate", general},
        {{"MCP"}, "Unknown command: MCP", general},
        {{""}, "Unknown command: ", general},
        {{"--frob", "mcp"}, "Unknown option: --frob", general},
        {{"-"}, "Unknown option: -", general},
        // call
        {{"call"}, "call requires a tool name or --calls/--calls-file", "call"},
        {{"call", "--args", "{}"}, "call requires a tool name or --calls/--calls-file", "call"},
        {{"call", "--args", "--calls"}, "call requires a tool name or --calls/--calls-file", "call"},
        {{"call", "t", "--args"}, "--args requires a value", "call"},
        {{"call", "t", "--args-file"}, "--args-file requires a value", "call"},
        {{"call", "--calls"}, "--calls requires a value", "call"},
        {{"call", "--calls-file"}, "--calls-file requires a value", "call"},
        {{"call", "--calls", "[]", "--sleep"}, "--sleep requires a value", "call"},
        {{"call", "t", "--help"}, "call help must be requested as `tactory call --help`", "call"},
        {{"call", "-h", "t"}, "call help must be requested as `tactory call --help`", "call"},
        {{"call", "t", "-x", "--sleep"}, "Unknown call option: -x", "call"},
        {{"call", "a", "b"}, "call accepts at most one tool name", "call"},
        {{"call", "t", "--calls", "[]", "--calls-file", "f"}, "Use either --calls or --calls-file, not both", "call"},
        {{"call", "t", "--calls-file", "f"}, "call sequence does not accept a tool name, --args, or --args-file", "call"},
        {{"call", "--calls", "[]", "--args", "{}"}, "call sequence does not accept a tool name, --args, or --args-file",
         "call"},
        {{"call", "--calls", "[]", "--args-file", "f"},
         "call sequence does not accept a tool name, --args, or --args-file", "call"},
        {{"call", "t", "--args", "{}", "--args-file", "f", "--sleep", "2"}, "Use either --args or --args-file, not both",
         "call"},
        {{"call", "list_apps", "--sleep", "0.5"}, "--sleep is only supported with --calls or --calls-file", "call"},
        {{"call", "--sleep", "0"}, "--sleep is only supported with --calls or --calls-file", "call"},
        // snapshot
        {{"snapshot"}, "snapshot requires an app name or bundle identifier", "snapshot"},
        {{"snapshot", "--text-limit", "5"}, "snapshot requires an app name or bundle identifier", "snapshot"},
        {{"snapshot", "A", "--text-limit"}, "--text-limit requires a positive integer or max value", "snapshot"},
        {{"snapshot", "A", "--max-tree-nodes"}, "--max-tree-nodes requires a positive integer value", "snapshot"},
        {{"snapshot", "A", "--max-tree-depth"}, "--max-tree-depth requires a positive integer value", "snapshot"},
        {{"snapshot", "A", "--help"}, "snapshot help must be requested as `tactory snapshot --help`", "snapshot"},
        {{"snapshot", "A", "--depth", "3"}, "Unknown snapshot option: --depth", "snapshot"},
        {{"snapshot", "-5"}, "Unknown snapshot option: -5", "snapshot"},
        {{"snapshot", "A", "B"}, "snapshot accepts exactly one <app> argument", "snapshot"},
        // turn-ended
        {{"turn-ended", "--previous-notify"}, "--previous-notify requires a value", "turn-ended"},
        {{"turn-ended", "{}", "-h"}, "turn-ended help must be requested as `tactory turn-ended --help`", "turn-ended"},
        {{"turn-ended", "--verbose"}, "Unknown turn-ended option: --verbose", "turn-ended"},
        {{"turn-ended", "a", "b"}, "turn-ended accepts at most one payload argument", "turn-ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        try {
            parseTactoryCLI(c.arguments);
            // Reached only when parsing returns normally. Without it, a bad command line that is
            // wrongly accepted would pass the test, since the checks sit in the catch block.
            ADD_FAILURE() << "parsed without error";
        } catch (const TactoryCLIError& error) {
            // message() is the bare sentence; description() is the form that adds the help page,
            // and it has its own test below.
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.helpCommand(), c.helpTopic);
        }
    }
}

// Values that are not a usable number, from the odd to the hostile.
TEST(TactoryCLI, RefusesNumbersOutsideTheirRange) {
    // Far beyond both number types: the largest double is about 1.8e308 and the largest int64_t
    // has 19 digits.
    const std::string hugeDigits(5000, '9');
    // The whole text must be one finite decimal number that is not below zero. The C library's
    // strtod would accept inf, nan, hexadecimal and leading spaces, so its success alone is not
    // enough. 1e400 has the right form but overflows a double. Plain -0 is missing from this list
    // because the parser accepts it as zero.
    for (const std::string& value : std::vector<std::string>{"abc", "", " 1", "1 ", "inf", "-inf", "nan", "infinity", "1e400", "-1", "-0.5",
                                    "1,5", "0x", hugeDigits,
                                    // Decimal only: hexadecimal numbers are not seconds.
                                    "0x10", "0X1p4", "0x1.8p1", "+-1", "++1"}) {
        SCOPED_TRACE(value);
        try {
            // The sequence itself is valid, so the sleep value is the only thing that can be
            // refused.
            parseTactoryCLI({"call", "--calls", "[]", "--sleep", value});
            ADD_FAILURE() << "accepted";
        } catch (const TactoryCLIError& error) {
            EXPECT_EQ(error.message(), "--sleep requires a non-negative number of seconds");
        }
    }
    // Counts start at 1, so zero is refused with either sign. 9223372036854775808 is one more than
    // the largest int64_t, which the parsing test accepts as a depth. 18446744073709551616 is 2 to
    // the power of 64 and would become 0 if the digits were allowed to wrap around. The word max
    // is left out because --text-limit accepts it.
    for (const std::string& value : std::vector<std::string>{"0", "-3", "-0", "+", "-", "1.5", "1e3", " 5", "5 ", "0x10", "9223372036854775808",
                                    "-9223372036854775809", "18446744073709551616", hugeDigits, "maximum", "\xFFmax",
                                    ""}) {
        SCOPED_TRACE(value);
        // The three options follow the same integer rule, so they share one list of values; only
        // the text limit's message also mentions max.
        for (const std::string& option : std::vector<std::string>{"--max-tree-nodes", "--max-tree-depth", "--text-limit"}) {
            try {
                // The app name at the end keeps the command complete, so a missing app cannot be
                // the error that is caught.
                parseTactoryCLI({"snapshot", option, value, "A"});
                ADD_FAILURE() << option << " accepted";
            } catch (const TactoryCLIError& error) {
                EXPECT_EQ(error.message(), option + (option == "--text-limit" ? " must be a positive integer or max"
                                                                              : " must be a positive integer"));
                EXPECT_EQ(error.helpCommand(), "snapshot");
            }
        }
    }
}

TEST(TactoryCLI, ErrorDescriptionIsMessageEmptyLineAndHelpPage) {
    // The constructor takes the message and then the topic. The description joins the message, one
    // empty line and the page for that topic.
    TactoryCLIError withTopic("snapshot accepts exactly one <app> argument", "snapshot");
    EXPECT_EQ(withTopic.description(), "snapshot accepts exactly one <app> argument\n\n" + tactoryHelpText("snapshot"));
    // Leaving out the topic selects the general page, the same text that tactoryHelpText returns
    // when called without an argument.
    TactoryCLIError general("Unknown command: x");
    EXPECT_EQ(general.description(), "Unknown command: x\n\n" + tactoryHelpText());
    // what() returns a C string, so the characters are compared here and not the two pointers,
    // which would differ.
    EXPECT_STREQ(general.what(), general.description().c_str());
    EXPECT_EQ(TactoryCLIError("a", "call"), TactoryCLIError("a", "call"));
    // The help topic takes part in equality: the same message with another topic is another error.
    EXPECT_NE(TactoryCLIError("a", "call"), TactoryCLIError("a"));
}

// The general page must stay first, because the test below reads element 0 to build the unknown
// topic texts. Raw strings keep line breaks and quotes as written, so a page starts right after
// the opening parenthesis and ends without a newline. The snapshot page repeats the default limits
// 500, 1200 and 64, which the parsing table also expects.
const std::pair<const char*, const char*> expectedPages[] = {
    {"general", R"page(Tactory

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
  Use `tactory help <command>` for command-specific help.)page"},
    {"mcp", R"page(Usage:
  tactory mcp

Start the stdio MCP server.)page"},
    {"doctor", R"page(Usage:
  tactory doctor

Print the current Accessibility and Screen Recording permission state.
If permissions are missing, this also launches the onboarding app.)page"},
    {"list-apps", R"page(Usage:
  tactory list-apps

Print running apps plus recently used apps that can be targeted by Computer Use.)page"},
    {"snapshot", R"page(Usage:
  tactory snapshot [--text-limit <positive-int|max>] [--max-tree-nodes <positive-int>] [--max-tree-depth <positive-int>] <app>

Arguments:
  <app>                App name or bundle identifier to inspect.

Options:
  --text-limit         Override the default 500 character text limit. Use `max` for full text.
  --max-tree-nodes     Override the default 1200 node accessibility tree budget.
  --max-tree-depth     Override the default 64 level accessibility tree depth.

Print the current accessibility snapshot for the target app.)page"},
    {"call", R"page(Usage:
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
Sequence runs sleep 1s between successful operations by default.)page"},
    {"turn-ended", R"page(Usage:
  tactory turn-ended [--previous-notify <argv>] [payload]

Notify a running local MCP process that the current host turn has ended.
A host agent's legacy notify appends the after-agent JSON payload as the last argument.)page"},
    {"version", R"page(Usage:
  tactory version
  tactory --version
  tactory -v

Print the CLI version.)page"},
    {"help", R"page(Usage:
  tactory help [command]

Show general help or help for a specific command.)page"},
};

TEST(TactoryHelpText, EveryPageIsExact) {
    for (const auto& [topic, page] : expectedPages) {
        SCOPED_TRACE(topic);
        // The word general is only a label in the table. The general page is requested by passing
        // no topic at all, so the label is turned into an empty optional here.
        std::optional<std::string> command = std::string(topic) == "general" ? std::nullopt : std::optional<std::string>(topic);
        EXPECT_EQ(tactoryHelpText(command), page);
    }
    const std::string general = expectedPages[0].second;
    // Asking for general by name is an unknown topic like any other. An empty string is not the
    // same as no topic, and topics are case-sensitive, so Call does not find the call page. All
    // three answers name the topic as typed, then an empty line and the general page.
    EXPECT_EQ(tactoryHelpText("general"), "Unknown help topic: general\n\n" + general);
    EXPECT_EQ(tactoryHelpText(""), "Unknown help topic: \n\n" + general);
    EXPECT_EQ(tactoryHelpText("Call"), "Unknown help topic: Call\n\n" + general);
}

TEST(TactoryHelpText, DelaysAreWrittenInTheirShortestForm) {
    // The text uses the fewest digits that read back as the same double. 0.1 therefore stays 0.1,
    // while 0.30000000000000004 needs all its digits because 0.3 is a neighbouring double. Whole
    // numbers are written out even at 1e21, very small ones use an exponent of at least two
    // digits, and negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1s"},     {0.5, "0.5s"},  {0.0, "0s"},  {-0.0, "0s"},   {2.25, "2.25s"},
        {0.1, "0.1s"},   {1e21, "1000000000000000000000s"},            {0.30000000000000004, "0.30000000000000004s"},
        {1e-7, "1e-07s"}, {-3.0, "-3s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatTactoryDelay(seconds), text) << seconds;
}

// A temporary application bundle whose Info.plist holds the given text (none when absent).
class TemporaryBundle {
public:
    // An absent text creates a bundle without Info.plist, while an empty text creates an empty
    // Info.plist. The version test covers both.
    explicit TemporaryBundle(const std::optional<std::string>& infoPlist) {
        // The process id separates test programs running at the same time, and the counter
        // separates bundles within one program.
        path_ = std::filesystem::temp_directory_path() /
                ("tactory-version-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".app");
        // Creates the bundle folder and Contents in one call; opening the plist for writing would
        // not create missing folders.
        std::filesystem::create_directories(path_ / "Contents");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the version lookup opens the file. Binary mode writes the bytes unchanged.
        if (infoPlist) std::ofstream(path_ / "Contents" / "Info.plist", std::ios::binary) << *infoPlist;
    }
    // Runs when the object leaves its scope, also after a failed expectation, so no bundle folder
    // is left behind for a later run.
    ~TemporaryBundle() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }

private:
    // Shared by all instances and never reset, so a name is not used twice in one process even
    // after its folder has been removed.
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// The argument is inserted as raw XML, not escaped, so a caller passes a complete key and value
// pair. An empty argument gives a valid property list that has no version key.
std::string plistWithVersion(const std::string& valueElement) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.brenwick.tactory</string>)" +
           valueElement + "</dict></plist>";
}

TEST(TactoryVersion, ReadsTheBundleShortVersionOrFallsBack) {
    // A version must be a string with at least one character that is not whitespace, but it is
    // returned untrimmed: the row with a space and a newline around 2.0 keeps both. A wrong value
    // type, a root that is an array, unreadable text and a missing file all lead to the built-in
    // 0.3.5, which has to be changed here whenever the fallback changes.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {plistWithVersion("<key>CFBundleShortVersionString</key><string>9.8.7</string>"), "9.8.7"},
        {plistWithVersion("<key>CFBundleShortVersionString</key><string> 2.0\n</string>"), " 2.0\n"},
        {plistWithVersion("<key>CFBundleShortVersionString</key><string> \n\t</string>"), "0.3.5"},
        {plistWithVersion("<key>CFBundleShortVersionString</key><string></string>"), "0.3.5"},
        {plistWithVersion("<key>CFBundleShortVersionString</key><integer>5</integer>"), "0.3.5"},
        {plistWithVersion(""), "0.3.5"},
        {R"(<?xml version="1.0"?><plist version="1.0"><array><string>1.0</string></array></plist>)", "0.3.5"},
        {"not a property list", "0.3.5"},
        {"", "0.3.5"},
        {std::nullopt, "0.3.5"},
    };
    for (const auto& [infoPlist, expected] : cases) {
        SCOPED_TRACE(infoPlist.value_or("(no Info.plist)"));
        // Lives for one pass of the loop, so its folder is deleted before the next row creates
        // another.
        TemporaryBundle bundle(infoPlist);
        EXPECT_EQ(resolvedTactoryVersion(bundle.path()), expected);
    }
    // Having no bundle and naming a bundle that does not exist are separate inputs, and both end
    // in the fallback without an exception.
    EXPECT_EQ(resolvedTactoryVersion(std::nullopt), "0.3.5");
    EXPECT_EQ(resolvedTactoryVersion("/nonexistent/Tactory.app"), "0.3.5");
}

// Depends on where the test program is located: the result would change if it were run from inside
// an application bundle.
TEST(TactoryVersion, MainBundleIsAbsentOutsideABundle) {
    // The test program sits in the build tree's tests folder, not in Contents/MacOS.
    EXPECT_EQ(tactoryMainBundlePath(), std::nullopt);
}

}  // namespace
}  // namespace tactory
