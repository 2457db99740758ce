/*
 * Builds, encodes and decodes the JSON messages of both ends of the agent connection. A client
 * builds a request, encodes it and later decodes the response line, where a refusal turns into an
 * exception; the agent decodes the request line into a typed request or an error text, and encodes
 * its answer. Envelope errors are refused, while a missing or mistyped field inside a known kind
 * falls back to its default. Nothing here keeps state or touches a descriptor.
 */
#include "AppAgentProtocol.h"


#include "ComputerUseError.h"
#include "JSONRPC.h"

namespace tactory {
namespace {

using nlohmann::json;

const std::string closedConnection = "Tactory.app agent closed the connection.";

// Starting from json::object() makes an empty configuration encode as {} and not as null, which is
// no object to the reading side.
json environmentObject(const TactoryConfiguration& configuration) {
    json environment = json::object();
    for (const auto& [name, value] : configuration.values()) environment[name] = value;
    return environment;
}

// Strict: invalid UTF-8 in a string is a failure, not a silent replacement.
std::string strictCompactJSON(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::strict); }

// A missing or unusable map gives an empty configuration and no error, so the request itself is
// still accepted.
TactoryConfiguration requestConfiguration(const json& request) {
    auto found = request.find("environment");
    if (found == request.end() || !found->is_object()) return {};
    TactoryConfiguration::Values values;
    for (const auto& [name, value] : found->items()) {
        // One value that is not a string makes the whole map unusable.
        if (!value.is_string()) return {};
        values.emplace(name, value.get<std::string>());
    }
    return TactoryConfiguration(values);
}

}  // namespace

// The JSON library takes a braced list of pairs that each begin with a string as an object, so
// this is {"kind":"agentInfo"} and not a nested array.
json appAgentInfoRequest() { return json{{"kind", "agentInfo"}}; }

json appAgentTerminateRequest() { return json{{"kind", "terminate"}}; }

json appAgentCLIRequest(const std::vector<std::string>& arguments, const TactoryConfiguration& configuration) {
    return json{{"kind", "cli"}, {"arguments", arguments}, {"environment", environmentObject(configuration)}};
}

json appAgentMCPRequest(const std::string& line, const TactoryConfiguration& configuration) {
    return json{{"kind", "mcp"}, {"line", line}, {"environment", environmentObject(configuration)}};
}

std::string encodeAppAgentRequest(const json& request) {
    try {
        return strictCompactJSON(request);
    } catch (const json::exception&) {
        // Reached, for example, when a command-line argument holds bytes that are not UTF-8: the
        // strict dump throws, and the caller sees this one error type.
        throw ComputerUseError::message("Failed to encode app-agent request.");
    }
}

json decodeAppAgentResponse(const std::optional<std::string>& line) {
    if (!line) throw ComputerUseError::message(closedConnection);
    json response;
    try {
        response = parseJSONRPCLine(*line);
    } catch (const JSONRPCParseError& error) {
        throw ComputerUseError::message(error.what());
    }
    if (!response.is_object()) throw ComputerUseError::message(closedConnection);
    // An "error" that is not a string does not count as a refusal; such an object is returned like
    // an ordinary response.
    if (auto error = response.find("error"); error != response.end() && error->is_string()) {
        throw ComputerUseError::message(error->get<std::string>());
    }
    return response;
}

CLIProxyResponse cliProxyResponse(const json& response) {
    CLIProxyResponse result;
    if (auto found = response.find("stdout"); found != response.end() && found->is_string()) {
        result.standardOutput = found->get<std::string>();
    }
    if (auto found = response.find("stderr"); found != response.end() && found->is_string()) {
        result.standardError = found->get<std::string>();
    }
    if (auto found = response.find("showOnboarding"); found != response.end() && found->is_boolean()) {
        result.showOnboarding = found->get<bool>();
    }
    if (auto found = response.find("exitCode"); found != response.end()) {
        // The unsigned test comes first because is_number_integer() also holds for unsigned
        // values. Read as int64_t, 18446744073709551615 would turn into -1; read as uint64_t it is
        // plainly above 255. So 0 and 255 are taken, while 256, -1 and the float 3.0 leave the
        // default of 1.
        if (found->is_number_unsigned()) {
            auto code = found->get<uint64_t>();
            if (code <= 255) result.exitCode = static_cast<int32_t>(code);
        } else if (found->is_number_integer()) {
            auto code = found->get<int64_t>();
            if (code >= 0 && code <= 255) result.exitCode = static_cast<int32_t>(code);
        }
    }
    return result;
}

// Failures come back as the string alternative instead of an exception, so the caller can answer
// them and keep the connection.
std::variant<AppAgentRequest, std::string> decodeAppAgentRequest(std::string_view line) {
    json value;
    try {
        value = parseJSONRPCLine(line);
    } catch (const JSONRPCParseError& error) {
        return std::string(error.what());
    }
    if (!value.is_object()) return std::string("Invalid app-agent request");
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return std::string("Invalid app-agent request");
    const std::string& name = kind->get_ref<const std::string&>();
    AppAgentRequest request;
    if (name == "agentInfo") {
        request.kind = AppAgentRequest::Kind::agentInfo;
    } else if (name == "terminate") {
        request.kind = AppAgentRequest::Kind::terminate;
    } else if (name == "cli") {
        request.kind = AppAgentRequest::Kind::cli;
        if (auto found = value.find("arguments"); found != value.end() && found->is_array()) {
            bool allStrings = true;
            // One item of another type drops the whole list: ["call", 3] leaves the arguments
            // empty and does not shorten them to ["call"].
            for (const auto& item : *found) allStrings = allStrings && item.is_string();
            if (allStrings) request.arguments = found->get<std::vector<std::string>>();
        }
        request.configuration = requestConfiguration(value);
    } else if (name == "mcp") {
        request.kind = AppAgentRequest::Kind::mcp;
        // A request without a string "line" is still an mcp request, with an empty line.
        if (auto found = value.find("line"); found != value.end() && found->is_string()) {
            request.line = found->get<std::string>();
        }
        request.configuration = requestConfiguration(value);
    } else {
        return "Unknown app-agent request kind: " + name;
    }
    return request;
}

json appAgentErrorResponse(const std::string& text) { return json{{"error", text}}; }

std::string encodeAppAgentResponse(const json& response) {
    try {
        return strictCompactJSON(response);
    } catch (const json::exception&) {
        // The replacement text is fixed ASCII, so this second strict dump cannot fail on its
        // encoding as the first did.
        return strictCompactJSON(
            appAgentErrorResponse("Unable to encode the app-agent response: it holds text that is not UTF-8."));
    }
}

}  // namespace tactory
