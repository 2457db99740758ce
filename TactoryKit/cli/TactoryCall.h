#pragma once

// The call runner shared by `tactory call` and the app agent: reads a call's JSON arguments or a
// JSON array of calls, runs them through one tool dispatcher, and renders the outcome as JSON.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ComputerUseService.h"
#include "TactoryCLI.h"
#include "ToolCallResult.h"

namespace tactory {

// One call of a sequence.
struct TactoryCallSpec {
    std::string tool;
    nlohmann::json arguments = nlohmann::json::object();
    friend bool operator==(const TactoryCallSpec&, const TactoryCallSpec&) = default;
};

// The outcome of a call command: a single call's tool result object, or the array of
// {"tool", "result"} steps of a sequence; `hasToolError` when that result, or the last step run,
// has isError true.
struct TactoryCallOutput {
    nlohmann::json jsonObject;
    bool hasToolError = false;

    // Pretty-printed JSON without escaped forward slashes. Throws ComputerUseError when the output
    // cannot be written as JSON.
    std::string jsonText() const;
};

using TactorySleepHandler = std::function<void(double seconds)>;
// Runs one tool call and never throws: a failure is a result with isError true.
using TactoryToolCaller = std::function<ToolCallResult(const std::string& name, const nlohmann::json& arguments)>;

// Blocks the calling thread for the given number of seconds on the platform's clock, or on the wall
// clock when the platform cannot be reached.
void tactoryDefaultSleep(Platform& platform, double seconds);

// Runs the invocation through one ComputerUseToolDispatcher over `service`, so element numbers
// captured by an earlier call stay valid for later ones. All JSON input is read and checked before
// the first call. Throws TactoryCLIError (help topic "call") when the input is unusable. Without a
// sleep handler, the pauses between calls are tactoryDefaultSleep on the service's platform.
TactoryCallOutput runTactoryCall(const TactoryCallInvocation& invocation, ComputerUseService& service,
                                 const TactorySleepHandler& sleepHandler = {});
// The same run over any tool caller.
TactoryCallOutput runTactoryCall(const TactoryCallInvocation& invocation, const TactoryToolCaller& callTool,
                                 const TactorySleepHandler& sleepHandler);

// The text of a JSON argument file, read as a call reads it. Throws TactoryCLIError (help topic
// "call") "Unable to read JSON file <path>: <reason>".
std::string readTactoryJSONFileText(const std::string& path);

// The arguments object of a single call: empty when neither source is given.
nlohmann::json readTactoryToolArguments(const std::optional<std::string>& json, const std::optional<std::string>& file);
// The calls of a sequence, each with a non-empty tool name and an arguments object.
std::vector<TactoryCallSpec> readTactoryCallSequence(const std::optional<std::string>& json,
                                                     const std::optional<std::string>& file);

}  // namespace tactory
