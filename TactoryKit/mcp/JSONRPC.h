#pragma once

// Typed helpers for the JSON-RPC 2.0 messages of the stdio server: bounded parsing of one line and
// the two reply envelopes, serialised as compact JSON.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "JSONNesting.h"

namespace tactory {

// The deepest nesting of arrays and objects accepted in one message. Serialising and copying JSON
// recurse, so a message nested deeper would risk the stack; nothing the server handles comes close.
inline constexpr size_t jsonRPCMaxNestingDepth = 256;

// The longest parse error text handed back; the parser quotes what it read, which can be megabytes.
inline constexpr size_t jsonRPCMaxParseErrorLength = 300;

// A line that is not one well-formed JSON value, or is nested too deeply.
class JSONRPCParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The protocol error codes the server answers with.
enum class JSONRPCErrorCode : int { invalidPayload = -32700, methodNotFound = -32601 };

// Parses one line as a single JSON value (strict: no comments, nothing after the value).
// Throws JSONRPCParseError.
nlohmann::json parseJSONRPCLine(std::string_view line);

// Compact JSON without escaping forward slashes; invalid UTF-8 in strings becomes U+FFFD.
// Throws ComputerUseError::message("Failed to encode JSON-RPC response.") when it cannot serialise.
std::string encodeCompactJSON(const nlohmann::json& value);

// {"jsonrpc":"2.0","id":id,"result":result}
std::string encodeJSONRPCResult(const nlohmann::json& id, const nlohmann::json& result);
// The same with a result already encoded by encodeCompactJSON, for results that never change.
std::string encodeJSONRPCResultWithEncodedResult(const nlohmann::json& id, std::string_view encodedResult);
// {"jsonrpc":"2.0","id":id,"error":{"code":code,"message":message}}
std::string encodeJSONRPCError(const nlohmann::json& id, JSONRPCErrorCode code, const std::string& message);

}  // namespace tactory
