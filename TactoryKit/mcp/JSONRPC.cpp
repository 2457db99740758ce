#include "JSONRPC.h"

#include "ComputerUseError.h"

namespace tactory {
namespace {

// nlohmann's messages start with a tag such as "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(std::string text) {
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

std::string boundedParseErrorText(const std::exception& error) {
    std::string text = "Invalid JSON: " + withoutExceptionTag(error.what());
    if (text.size() > jsonRPCMaxParseErrorLength) {
        text.resize(jsonRPCMaxParseErrorLength);
        text += "...";
    }
    return text;
}

}  // namespace


nlohmann::json parseJSONRPCLine(std::string_view line) {
    if (jsonNestingExceeds(line, jsonRPCMaxNestingDepth)) {
        throw JSONRPCParseError("Invalid JSON: arrays and objects nest deeper than " +
                                std::to_string(jsonRPCMaxNestingDepth) + " levels");
    }
    // The parser reads a NUL byte as the end of its input; JSON never holds one raw, so a line with
    // one is refused rather than cut short.
    if (line.find('\0') != std::string_view::npos) {
        throw JSONRPCParseError("Invalid JSON: the line holds a NUL byte");
    }
    try {
        return nlohmann::json::parse(line.begin(), line.end());
    } catch (const nlohmann::json::exception& error) {
        throw JSONRPCParseError(boundedParseErrorText(error));
    }
}

std::string encodeCompactJSON(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        throw ComputerUseError::message("Failed to encode JSON-RPC response.");
    }
}

std::string encodeJSONRPCResultWithEncodedResult(const nlohmann::json& id, std::string_view encodedResult) {
    // Written piecewise so that a large or cached result is not copied into a reply object first.
    std::string reply = "{\"id\":";
    reply += encodeCompactJSON(id);
    reply += ",\"jsonrpc\":\"2.0\",\"result\":";
    reply += encodedResult;
    reply += '}';
    return reply;
}

std::string encodeJSONRPCResult(const nlohmann::json& id, const nlohmann::json& result) {
    return encodeJSONRPCResultWithEncodedResult(id, encodeCompactJSON(result));
}

std::string encodeJSONRPCError(const nlohmann::json& id, JSONRPCErrorCode code, const std::string& message) {
    nlohmann::json reply = nlohmann::json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["error"] = {{"code", static_cast<int>(code)}, {"message", message}};
    return encodeCompactJSON(reply);
}

}  // namespace tactory
