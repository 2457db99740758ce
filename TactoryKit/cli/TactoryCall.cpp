#include "TactoryCall.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "ComputerUseError.h"
#include "ComputerUseToolDispatcher.h"
#include "OutsideFile.h"
#include "TextUtilities.h"
#include "Platform.h"

namespace tactory {
namespace {

using nlohmann::json;

const std::string callTopic = "call";
// A call file is a few kilobytes; a file far larger is refused rather than read into memory.
constexpr size_t maxJSONFileBytes = 64 * 1024 * 1024;
// Deeper nesting than any call needs is refused before parsing.
constexpr size_t maxJSONNestingDepth = 512;

TactoryCLIError callError(const std::string& message) { return TactoryCLIError(message, callTopic); }

std::string readJSONFile(const std::string& path) {
    auto failure = [&](const std::string& reason) { return callError("Unable to read JSON file " + path + ": " + reason); };
    // The user names the file, and may name /dev/stdin or a pipe.
    auto read = readOutsideFile(path, maxJSONFileBytes, OutsideFileNamer::user);
    if (!read.contents) throw failure(read.refusal);
    if (validUTF8(*read.contents) != *read.contents) throw failure("the file is not UTF-8 text");
    return std::move(*read.contents);
}

}  // namespace

std::string readTactoryJSONFileText(const std::string& path) { return readJSONFile(path); }

namespace {

// The inline text or the file's contents; absent when neither is given.
std::optional<std::string> readTactoryJSONSource(const std::optional<std::string>& json,
                                                 const std::optional<std::string>& file) {
    if (json && file) throw callError("Use either inline JSON or a JSON file, not both");
    if (file) return readJSONFile(*file);
    return json;
}

// The deepest nesting of arrays and objects in the text, counted outside strings.
size_t nestingDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The parser's message without its "[json.exception.<kind>.<number>] " tag.
std::string parserDescription(const json::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// Parses JSON text whose top level is an object or an array.
json decodeTactoryJSONObject(const std::string& text) {
    if (validUTF8(text) != text) throw callError("JSON input must be UTF-8 text");
    if (nestingDepth(text) > maxJSONNestingDepth) {
        throw callError("Invalid JSON input: arrays and objects are nested more than 512 levels deep");
    }
    json value;
    try {
        value = json::parse(text);
    } catch (const json::exception& error) {
        throw callError("Invalid JSON input: " + parserDescription(error));
    }
    if (!value.is_object() && !value.is_array()) {
        throw callError("Invalid JSON input: the top-level value is not an array or an object");
    }
    return value;
}

// The member `name`, or `fallback` when `name` is absent; null when both are absent.
const json* memberOrFallback(const json& object, const char* name, const char* fallback) {
    if (auto found = object.find(name); found != object.end()) return &*found;
    if (auto found = object.find(fallback); found != object.end()) return &*found;
    return nullptr;
}

}  // namespace

json readTactoryToolArguments(const std::optional<std::string>& jsonText, const std::optional<std::string>& file) {
    auto source = readTactoryJSONSource(jsonText, file);
    if (!source) return json::object();
    json value = decodeTactoryJSONObject(*source);
    if (!value.is_object()) throw callError("--args must be a JSON object");
    return value;
}

std::vector<TactoryCallSpec> readTactoryCallSequence(const std::optional<std::string>& jsonText,
                                                     const std::optional<std::string>& file) {
    auto source = readTactoryJSONSource(jsonText, file);
    if (!source) throw callError("call sequence requires --calls or --calls-file");
    json value = decodeTactoryJSONObject(*source);
    if (!value.is_array()) throw callError("--calls must be a JSON array");

    std::vector<TactoryCallSpec> calls;
    calls.reserve(value.size());
    size_t number = 0;
    for (const json& item : value) {
        const std::string itemName = "call sequence item #" + std::to_string(++number);
        if (!item.is_object()) throw callError(itemName + " must be a JSON object");
        const json* tool = memberOrFallback(item, "tool", "name");
        if (!tool || !tool->is_string() || tool->get_ref<const std::string&>().empty()) {
            throw callError(itemName + " requires a non-empty tool");
        }
        const json* arguments = memberOrFallback(item, "args", "arguments");
        if (arguments && !arguments->is_object()) throw callError(itemName + " args must be a JSON object");
        calls.push_back({tool->get<std::string>(), arguments ? *arguments : json::object()});
    }
    return calls;
}

TactoryCallOutput runTactoryCall(const TactoryCallInvocation& invocation, const TactoryToolCaller& callTool,
                                 const TactorySleepHandler& sleepHandler) {
    if (const auto* single = invocation.asSingle()) {
        json arguments = readTactoryToolArguments(single->argumentsJSON, single->argumentsFile);
        ToolCallResult result = callTool(single->toolName, arguments);
        return {result.asDictionary(), result.isError};
    }
    const auto& sequence = *invocation.asSequence();
    std::vector<TactoryCallSpec> calls = readTactoryCallSequence(sequence.callsJSON, sequence.callsFile);
    TactoryCallOutput output{json::array(), false};
    for (size_t i = 0; i < calls.size(); ++i) {
        ToolCallResult result = callTool(calls[i].tool, calls[i].arguments);
        output.jsonObject.push_back({{"tool", calls[i].tool}, {"result", result.asDictionary()}});
        if (result.isError) {
            output.hasToolError = true;
            break;
        }
        if (i + 1 < calls.size() && sequence.interCallDelay > 0) sleepHandler(sequence.interCallDelay);
    }
    return output;
}

TactoryCallOutput runTactoryCall(const TactoryCallInvocation& invocation, ComputerUseService& service,
                                 const TactorySleepHandler& sleepHandler) {
    ComputerUseToolDispatcher dispatcher(service);
    TactorySleepHandler pauseOnPlatform = [&service](double seconds) {
        tactoryDefaultSleep(service.platform(), seconds);
    };
    return runTactoryCall(
        invocation,
        [&dispatcher](const std::string& name, const json& arguments) {
            return dispatcher.callToolAsResult(name, arguments);
        },
        sleepHandler ? sleepHandler : pauseOnPlatform);
}

std::string TactoryCallOutput::jsonText() const {
    try {
        // Text that is not UTF-8 (a tool name from the command line, say) is written with U+FFFD
        // in place of the bad bytes, so the output is never lost.
        return jsonObject.dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        throw ComputerUseError::message("Failed to encode call output as JSON.");
    }
}

void tactoryDefaultSleep(Platform& platform, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    try {
        platform.clock().sleepSeconds(seconds);
    } catch (const PlatformUnavailableError&) {
        // No desktop to take the clock from: the wall clock does, capped far beyond any real pause.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 1e9)));
    }
}

}  // namespace tactory
