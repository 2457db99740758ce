#pragma once

// The line protocol between the command line and the app agent: one compact JSON object and a line
// feed per message, one request and then one response at a time on a connection.
//
//   {"kind":"agentInfo"}                              -> bundleIdentifier, bundleURL, executableURL, processStartTime
//   {"kind":"terminate"}                              -> {"ok":true}, then the agent quits
//   {"kind":"cli","arguments":[...],"environment":{}} -> stdout, stderr, exitCode (and showOnboarding)
//   {"kind":"mcp","line":"...","environment":{}}      -> response (the reply line, or null)
//   anything refused                                  -> {"error":"..."}
//
// "environment" carries the client's TACTORY_* variables; the agent runs the request under them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "TactoryConfiguration.h"

namespace tactory {

// The hidden first argument that makes the executable the app agent; the socket path follows.
inline constexpr const char* tactoryAppAgentWord = "__tactory-app-agent";

namespace AppAgentLimits {
// The longest request line the agent reads: an MCP line of the longest length a session reads
// (16 MiB) escaped into a JSON string, which at most doubles a valid line (every quote, backslash
// and tab takes two bytes), and the request's settings.
inline constexpr size_t maxForwardedLineBytes = 16u << 20;
inline constexpr size_t maxRequestLineBytes = 2 * maxForwardedLineBytes + (1u << 20);
// The longest response line the client reads: a state text and a 900000-byte screenshot, escaped.
inline constexpr size_t maxResponseLineBytes = 64 * 1024 * 1024;
// How long either end waits for the other to take or deliver more of a line that has begun.
inline constexpr std::chrono::milliseconds stallTimeout{10000};
// How long the client waits for the answer to agentInfo and terminate, which need no tool work.
inline constexpr std::chrono::milliseconds quickAnswerTimeout{5000};
// How long a launched agent has to start listening, and the pause between attempts.
inline constexpr std::chrono::milliseconds launchWait{10000};
inline constexpr std::chrono::milliseconds launchRetryInterval{50};
// How long a client waits for the launch lock: what the holder may take to check the old agent
// (a connect, agentInfo and terminate), to remove its socket and to see the new one listen.
inline constexpr std::chrono::milliseconds launchLockWait{25000};
// An agent started up to this long before its executable changed still counts as current.
inline constexpr double stalenessToleranceSeconds = 0.5;
}  // namespace AppAgentLimits

// A forwarded command's outcome.
struct CLIProxyResponse {
    std::string standardOutput;
    std::string standardError;
    int32_t exitCode = 1;
    // The command wants the permission onboarding shown; the client shows it, on its desktop.
    bool showOnboarding = false;
    friend bool operator==(const CLIProxyResponse&, const CLIProxyResponse&) = default;
};

// Requests, as the client sends them.
nlohmann::json appAgentInfoRequest();
nlohmann::json appAgentTerminateRequest();
nlohmann::json appAgentCLIRequest(const std::vector<std::string>& arguments, const TactoryConfiguration& configuration);
nlohmann::json appAgentMCPRequest(const std::string& line, const TactoryConfiguration& configuration);

// The request as one line without its line feed. Throws ComputerUseError::message
// "Failed to encode app-agent request." when it cannot be written as JSON.
std::string encodeAppAgentRequest(const nlohmann::json& request);

// The response to a request, from the line read (absent: the connection ended). Throws
// ComputerUseError::message "Tactory.app agent closed the connection." for no line or a value that is
// not an object, the "error" text of an error response, and the parser's error for a line that is
// not JSON.
nlohmann::json decodeAppAgentResponse(const std::optional<std::string>& line);

// "stdout" and "stderr" when they are strings (else empty); "exitCode" when it is an integer that
// an exit status can carry (0 to 255), else 1, so a failure never reads as success.
CLIProxyResponse cliProxyResponse(const nlohmann::json& response);

// A request as the agent reads it.
struct AppAgentRequest {
    enum class Kind { agentInfo, terminate, cli, mcp };
    Kind kind = Kind::agentInfo;
    std::vector<std::string> arguments;  // cli: the array of strings, else empty
    std::string line;                    // mcp: the string, else empty
    TactoryConfiguration configuration;  // the environment object of strings, else empty
};

// The request in a line, or the text of the error response: the parser's description for a line
// that is not JSON, "Invalid app-agent request" for one that is not an object with a string "kind",
// "Unknown app-agent request kind: <kind>" for an unknown kind.
std::variant<AppAgentRequest, std::string> decodeAppAgentRequest(std::string_view line);

// {"error": text}
nlohmann::json appAgentErrorResponse(const std::string& text);
// The response as one line without its line feed. A response that cannot be written as JSON
// becomes an error response saying so: the client always gets an answer.
std::string encodeAppAgentResponse(const nlohmann::json& response);

}  // namespace tactory
