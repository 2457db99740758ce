#pragma once

// The command line of the tactory executable: the parsed command, the command-line error and the
// pure parser that turns an argument list into one or the other. Parsing does no input or output.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "SnapshotLimits.h"
#include "TactoryVersionNumber.h"

namespace tactory {

// The fallback version string, printed when the bundle does not say better.
inline constexpr std::string_view tactoryVersion = tactoryBuildVersion;
// The default pause, in seconds, between the successful calls of a sequence.
inline constexpr double tactoryDefaultInterCallDelay = 1.0;

// A command-line usage or JSON-input problem. The description is the message, an empty line and
// the help page of `helpCommand` (absent: the general help).
class TactoryCLIError : public std::exception {
public:
    TactoryCLIError(std::string message, std::optional<std::string> helpCommand = std::nullopt);

    const std::string& message() const { return message_; }
    const std::optional<std::string>& helpCommand() const { return helpCommand_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const TactoryCLIError& a, const TactoryCLIError& b) {
        return a.message_ == b.message_ && a.helpCommand_ == b.helpCommand_;
    }

private:
    std::string message_;
    std::optional<std::string> helpCommand_;
    std::string description_;
};

// What `tactory call` runs: one tool call, or a JSON array of calls in one process.
struct TactoryCallInvocation {
    struct Single {
        std::string toolName;
        std::optional<std::string> argumentsJSON;  // inline JSON text
        std::optional<std::string> argumentsFile;  // path of a JSON file
        friend bool operator==(const Single&, const Single&) = default;
    };
    struct Sequence {
        std::optional<std::string> callsJSON;
        std::optional<std::string> callsFile;
        double interCallDelay = tactoryDefaultInterCallDelay;  // seconds
        friend bool operator==(const Sequence&, const Sequence&) = default;
    };

    std::variant<Single, Sequence> value;

    static TactoryCallInvocation single(std::string toolName, std::optional<std::string> argumentsJSON = std::nullopt,
                                        std::optional<std::string> argumentsFile = std::nullopt) {
        return {Single{std::move(toolName), std::move(argumentsJSON), std::move(argumentsFile)}};
    }
    static TactoryCallInvocation sequence(std::optional<std::string> callsJSON, std::optional<std::string> callsFile,
                                          double interCallDelay = tactoryDefaultInterCallDelay) {
        return {Sequence{std::move(callsJSON), std::move(callsFile), interCallDelay}};
    }
    const Single* asSingle() const { return std::get_if<Single>(&value); }
    const Sequence* asSequence() const { return std::get_if<Sequence>(&value); }
    friend bool operator==(const TactoryCallInvocation&, const TactoryCallInvocation&) = default;
};

// One parsed command line.
struct TactoryCLICommand {
    enum class Kind { launchOnboarding, mcp, doctor, listApps, version, help, snapshot, call, turnEnded };

    struct Help {
        std::optional<std::string> command;  // the help topic
        friend bool operator==(const Help&, const Help&) = default;
    };
    struct Snapshot {
        std::string app;
        SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
        AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults();
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    struct TurnEnded {
        std::optional<std::string> payload;
        friend bool operator==(const TurnEnded&, const TurnEnded&) = default;
    };

    Kind kind = Kind::launchOnboarding;
    // The payload of the help, snapshot, call and turnEnded cases; empty for the others.
    std::variant<std::monostate, Help, Snapshot, TactoryCallInvocation, TurnEnded> payload;

    static TactoryCLICommand launchOnboarding() { return {Kind::launchOnboarding, {}}; }
    static TactoryCLICommand mcp() { return {Kind::mcp, {}}; }
    static TactoryCLICommand doctor() { return {Kind::doctor, {}}; }
    static TactoryCLICommand listApps() { return {Kind::listApps, {}}; }
    static TactoryCLICommand version() { return {Kind::version, {}}; }
    static TactoryCLICommand help(std::optional<std::string> command = std::nullopt) {
        return {Kind::help, Help{std::move(command)}};
    }
    static TactoryCLICommand snapshot(std::string app, SnapshotTextLimit textLimit = SnapshotTextLimit::defaults(),
                                      AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults()) {
        return {Kind::snapshot, Snapshot{std::move(app), textLimit, treeLimits}};
    }
    static TactoryCLICommand call(TactoryCallInvocation invocation) { return {Kind::call, std::move(invocation)}; }
    static TactoryCLICommand turnEnded(std::optional<std::string> payload = std::nullopt) {
        return {Kind::turnEnded, TurnEnded{std::move(payload)}};
    }

    const Help* asHelp() const { return std::get_if<Help>(&payload); }
    const Snapshot* asSnapshot() const { return std::get_if<Snapshot>(&payload); }
    const TactoryCallInvocation* asCall() const { return std::get_if<TactoryCallInvocation>(&payload); }
    const TurnEnded* asTurnEnded() const { return std::get_if<TurnEnded>(&payload); }

    friend bool operator==(const TactoryCLICommand&, const TactoryCLICommand&) = default;
};

// Parses the process arguments without the program path. Throws TactoryCLIError; the first failing
// check in the documented order wins.
TactoryCLICommand parseTactoryCLI(const std::vector<std::string>& arguments);

}  // namespace tactory
