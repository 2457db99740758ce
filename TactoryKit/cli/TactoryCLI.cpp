/*
 * Turns an argument list into one TactoryCLICommand or throws a TactoryCLIError. The first word
 * picks a parser, which gets the remaining words. The parsers for call, turn-ended and snapshot
 * first take a lone help flag as a request for their help page, then walk the words from left to
 * right, checking each option's value as they meet it. Conflicts between options and missing words
 * are checked after the walk, so a bad value is reported before a bad combination. JSON text and
 * file paths are passed on as plain strings, neither parsed nor opened here.
 */
#include "TactoryCLI.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "TactoryHelpText.h"
#include "TextUtilities.h"

namespace tactory {

// The description is built from the members, not from the parameters, which have been moved from
// by then. This relies on description_ being declared last in the class, since members are
// initialized in declaration order.
TactoryCLIError::TactoryCLIError(std::string message, std::optional<std::string> helpCommand)
    : message_(std::move(message)),
      helpCommand_(std::move(helpCommand)),
      description_(message_ + "\n\n" + tactoryHelpText(helpCommand_)) {}

namespace {

using Arguments = std::vector<std::string>;

bool beginsWithDash(const std::string& argument) { return !argument.empty() && argument.front() == '-'; }
bool isHelpFlag(const std::string& argument) { return argument == "-h" || argument == "--help"; }
// A help flag counts as a request only when it stands alone; next to other words the parsers
// answer it with an error.
bool isOnlyHelpFlag(const Arguments& arguments) { return arguments.size() == 1 && isHelpFlag(arguments.front()); }

// A decimal integer: an optional sign, then one or more ASCII digits and nothing else, within the
// signed 64-bit range. Absent for anything else, including values beyond 64 bits.
std::optional<int64_t> parseDecimalInteger(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off here because the unsigned from_chars below accepts none. The digit
    // loop then also turns away a second sign, as in "+-5".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone "+" or "-" ends here.
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse the magnitude unsigned so that the most negative value is representable.
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A run of digits too large even for 64 unsigned bits comes back as a range error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return static_cast<int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    // For "-9223372036854775808" the magnitude is one more than INT64_MAX. It has no positive
    // int64_t form to negate, so the result is returned directly.
    if (magnitude == maxPositive + 1) return INT64_MIN;
    return -static_cast<int64_t>(magnitude);
}

// A decimal floating-point number as the whole text: an optional sign, digits with an optional
// point, an optional decimal exponent; never hexadecimal ("0x10"), never blanks, independent of the
// process's locale. Absent for anything else, also for values beyond the range of a double.
std::optional<double> parseDecimalDouble(const std::string& text) {
    std::string_view number = text;
    // from_chars takes a minus sign but no plus sign.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // With the plus gone, "+-5" would otherwise be read as -5.
        if (!number.empty() && number.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // The end check demands that the whole text was used: "1.5s" stops at the "s" and "0x10" after
    // the first 0, so both are refused.
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
    return value;
}

// Text that is no number, a value beyond 64 bits, zero and a negative number all give the same
// error. When this returns, the optional holds a value; its type matches the slots in
// parseSnapshot.
std::optional<int64_t> parsePositiveIntegerOption(const std::string& value, const std::string& option,
                                                  const std::string& helpTopic) {
    auto number = parseDecimalInteger(value);
    if (!number || *number <= 0) throw TactoryCLIError(option + " must be a positive integer", helpTopic);
    return number;
}

SnapshotTextLimit parseTextLimitOption(const std::string& value, const std::string& option,
                                       const std::string& helpTopic) {
    // The keyword is tested before the number, because parseDecimalInteger would refuse it as text
    // without digits.
    if (asciiLowercased(value) == SnapshotTextLimit::maxKeyword) return SnapshotTextLimit::max();
    auto number = parseDecimalInteger(value);
    if (!number || *number <= 0) throw TactoryCLIError(option + " must be a positive integer or max", helpTopic);
    return SnapshotTextLimit::count(*number);
}

// The caller builds the finished command beforehand and gets it back unchanged if no words follow.
// The name serves both as the start of the error message and as the help topic.
TactoryCLICommand parseSimpleCommand(const std::string& name, const Arguments& arguments, TactoryCLICommand result) {
    if (arguments.empty()) return result;
    if (isOnlyHelpFlag(arguments)) return TactoryCLICommand::help(name);
    throw TactoryCLIError(name + " does not accept any arguments", name);
}

// Builds one of two forms. `call click --args {}` becomes a single call of click, while `call
// --calls [] --sleep 0.5` becomes a sequence with a delay of 0.5 seconds.
TactoryCLICommand parseCall(const Arguments& arguments) {
    const std::string topic = "call";
    auto fail = [&](const std::string& message) -> TactoryCLIError { return TactoryCLIError(message, topic); };
    if (arguments.empty()) throw fail("call requires a tool name or --calls/--calls-file");
    if (isOnlyHelpFlag(arguments)) return TactoryCLICommand::help(topic);

    std::optional<std::string> toolName, argsJSON, argsFile, callsJSON, callsFile;
    double sleep = tactoryDefaultInterCallDelay;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next word whatever it looks like, even one that begins with a dash, and moves
        // i so that the loop does not read it again. A repeated option replaces the earlier value.
        // The error can still name the option because argument refers to its element, not to the
        // index.
        auto takeValue = [&](std::optional<std::string>& slot) {
            if (i + 1 >= arguments.size()) throw fail(argument + " requires a value");
            slot = arguments[++i];
        };
        if (argument == "--args") {
            takeValue(argsJSON);
        } else if (argument == "--args-file") {
            takeValue(argsFile);
        } else if (argument == "--calls") {
            takeValue(callsJSON);
        } else if (argument == "--calls-file") {
            takeValue(callsFile);
        } else if (argument == "--sleep") {
            if (i + 1 >= arguments.size()) throw fail("--sleep requires a value");
            auto seconds = parseDecimalDouble(arguments[++i]);
            // from_chars also reads "inf" and "nan", so finiteness is tested separately; NaN would
            // pass the comparison with zero. Zero itself is allowed and means no pause.
            if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
                throw fail("--sleep requires a non-negative number of seconds");
            }
            sleep = *seconds;
        } else if (isHelpFlag(argument)) {
            throw fail("call help must be requested as `tactory call --help`");
        } else if (beginsWithDash(argument)) {
            throw fail("Unknown call option: " + argument);
        } else {
            if (toolName) throw fail("call accepts at most one tool name");
            toolName = argument;
        }
    }

    // From here on the order of the checks decides which error a line with several mistakes
    // reports.
    if (callsJSON && callsFile) throw fail("Use either --calls or --calls-file, not both");
    // One of the two sources is set and the other is empty at this point, and the sequence is
    // built without a tool name or arguments. The checks further down concern single calls alone.
    if (callsJSON || callsFile) {
        if (toolName || argsJSON || argsFile) throw fail("call sequence does not accept a tool name, --args, or --args-file");
        return TactoryCLICommand::call(TactoryCallInvocation::sequence(callsJSON, callsFile, sleep));
    }
    if (argsJSON && argsFile) throw fail("Use either --args or --args-file, not both");
    if (sleep != tactoryDefaultInterCallDelay) throw fail("--sleep is only supported with --calls or --calls-file");
    if (!toolName) throw fail("call requires a tool name or --calls/--calls-file");
    return TactoryCLICommand::call(TactoryCallInvocation::single(*toolName, argsJSON, argsFile));
}

// Unlike call and snapshot, this command is complete without any words. The payload is handed on
// as text, without a look at its contents.
TactoryCLICommand parseTurnEnded(const Arguments& arguments) {
    const std::string topic = "turn-ended";
    if (arguments.empty()) return TactoryCLICommand::turnEnded();
    if (isOnlyHelpFlag(arguments)) return TactoryCLICommand::help(topic);

    // Where the one payload argument is; arguments.size() while there is none.
    size_t payloadAt = arguments.size();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--previous-notify") {
            // The previous notifier's command line is accepted for compatibility and not used.
            if (i + 1 >= arguments.size()) throw TactoryCLIError("--previous-notify requires a value", topic);
            // Stepping over the value keeps it from being taken as the payload: `turn-ended
            // --previous-notify old data` has the payload "data".
            ++i;
        } else if (isHelpFlag(argument)) {
            throw TactoryCLIError("turn-ended help must be requested as `tactory turn-ended --help`", topic);
        } else if (beginsWithDash(argument)) {
            throw TactoryCLIError("Unknown turn-ended option: " + argument, topic);
        } else {
            if (payloadAt != arguments.size()) {
                throw TactoryCLIError("turn-ended accepts at most one payload argument", topic);
            }
            payloadAt = i;
        }
    }
    // The index still being arguments.size() means that options were given but no payload.
    if (payloadAt == arguments.size()) return TactoryCLICommand::turnEnded();
    return TactoryCLICommand::turnEnded(arguments[payloadAt]);
}

TactoryCLICommand parseSnapshot(const Arguments& arguments) {
    const std::string topic = "snapshot";
    auto fail = [&](const std::string& message) -> TactoryCLIError { return TactoryCLIError(message, topic); };
    if (arguments.empty()) throw fail("snapshot requires an app name or bundle identifier");
    if (isOnlyHelpFlag(arguments)) return TactoryCLICommand::help(topic);

    std::optional<std::string> app;
    SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
    std::optional<int64_t> nodeCount, depth;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Computed before i moves, so it tells whether a word follows the option itself.
        bool hasValue = i + 1 < arguments.size();
        if (argument == "--text-limit") {
            if (!hasValue) throw fail("--text-limit requires a positive integer or max value");
            textLimit = parseTextLimitOption(arguments[++i], argument, topic);
        } else if (argument == "--max-tree-nodes" || argument == "--max-tree-depth") {
            if (!hasValue) throw fail(argument + " requires a positive integer value");
            // Both tree options share this path, and the option's name then picks the variable
            // that receives the number. Giving an option twice keeps the later number.
            auto value = parsePositiveIntegerOption(arguments[++i], argument, topic);
            (argument == "--max-tree-nodes" ? nodeCount : depth) = value;
        } else if (isHelpFlag(argument)) {
            throw fail("snapshot help must be requested as `tactory snapshot --help`");
        } else if (beginsWithDash(argument)) {
            throw fail("Unknown snapshot option: " + argument);
        } else {
            if (app) throw fail("snapshot accepts exactly one <app> argument");
            app = argument;
        }
    }
    // Reached when options were given without an app, as in `snapshot --max-tree-depth 5`.
    if (!app) throw fail("snapshot requires an app name or bundle identifier");
    // A tree option that was not given is passed on as an empty optional.
    return TactoryCLICommand::snapshot(*app, textLimit, AccessibilityTreeLimits::defaults().replacing(nodeCount, depth));
}

}  // namespace

TactoryCLICommand parseTactoryCLI(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return TactoryCLICommand::launchOnboarding();
    const std::string& first = arguments.front();
    // Taking begin() + 1 is valid only because the empty list has already returned.
    const Arguments rest(arguments.begin() + 1, arguments.end());

    if (first == "-h" || first == "--help" || first == "help") {
        // The count includes the help word itself, so `help call` with two words is the longest
        // form accepted.
        if (arguments.size() > 2) throw TactoryCLIError("help accepts at most one command");
        // The topic is passed on without checking that such a command exists. Without one, nullopt
        // asks for the general help.
        return TactoryCLICommand::help(rest.empty() ? std::nullopt : std::optional(rest.front()));
    }
    if (first == "-v" || first == "--version" || first == "version") {
        // Thrown without a topic, so the description ends with the general help.
        if (!rest.empty()) throw TactoryCLIError("version does not accept any arguments");
        return TactoryCLICommand::version();
    }
    if (first == "mcp") return parseSimpleCommand(first, rest, TactoryCLICommand::mcp());
    if (first == "doctor") return parseSimpleCommand(first, rest, TactoryCLICommand::doctor());
    if (first == "list-apps") return parseSimpleCommand(first, rest, TactoryCLICommand::listApps());
    if (first == "call") return parseCall(rest);
    if (first == "turn-ended") return parseTurnEnded(rest);
    if (first == "snapshot") return parseSnapshot(rest);
    // The dash affects the wording alone; either way nothing has matched.
    throw TactoryCLIError((beginsWithDash(first) ? "Unknown option: " : "Unknown command: ") + first);
}

}  // namespace tactory
