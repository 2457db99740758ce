#pragma once

// The stdio JSON-RPC 2.0 server: one compact JSON message a line on standard input and output.
// It answers initialize, ping, tools/list and tools/call and two notifications, every message on
// its own and in arrival order; tool work goes through one dispatcher over one service.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ComputerUseService.h"
#include "ComputerUseToolDispatcher.h"
#include "MCPTransport.h"
#include "TactoryVersionNumber.h"

namespace tactory {

// The protocol revision and server identity announced by initialize.
inline constexpr const char* tactoryMCPProtocolVersion = "2025-03-26";
inline constexpr const char* tactoryMCPServerName = "tactory";
inline constexpr const char* tactoryMCPServerVersion = tactoryBuildVersion;

// The instructions text of the initialize result, as the system first worded it, and in the words
// of a desktop.
const std::string& tactoryMCPInstructions();
std::string tactoryMCPInstructions(const PlatformTexts& texts);

// The reply to a message that nothing could handle (the server that would have was gone): the
// failure `text` as a tool-style failure with the message's id, as the server answers its own
// failures. Nothing for a notification or a message without an id.
std::optional<std::string> tactoryMCPFailureReply(std::string_view line, const std::string& text);

// The reply to a message line longer than maxMCPLineBytes, which was skipped unread.
std::string tactoryMCPLineTooLongReply();

class StdioMCPServer {
public:
    // `turnEnded` runs for each "notifications/turn-ended"; by default it resets the software cursor
    // under the service's settings.
    explicit StdioMCPServer(ComputerUseService& service, std::function<void()> turnEnded = {});

    // Handles one message and returns the reply (compact JSON, no line feed), or nothing when the
    // message needs none. Never throws: every failure becomes a reply.
    std::optional<std::string> handle(std::string_view line);

    enum class RunEnd { endOfInput, outputClosed };

    // Serves lines until the reader ends, or until the writer fails: replies nobody reads are not
    // worth acting on the desktop for. Blank lines are skipped.
    RunEnd run(MCPLineReader& reader, MCPLineWriter& writer);
    // Serves standard input and output.
    RunEnd run();

    ComputerUseToolDispatcher& dispatcher() { return dispatcher_; }

private:
    using Reply = std::optional<std::string>;
    struct MethodBinding;
    static const MethodBinding* bindingFor(std::string_view method);

    Reply respond(const nlohmann::json& message, const nlohmann::json& id);
    Reply initialize(const nlohmann::json& params, const nlohmann::json& id);
    Reply initialized(const nlohmann::json& params, const nlohmann::json& id);
    Reply turnEnded(const nlohmann::json& params, const nlohmann::json& id);
    Reply ping(const nlohmann::json& params, const nlohmann::json& id);
    Reply listTools(const nlohmann::json& params, const nlohmann::json& id);
    Reply callTool(const nlohmann::json& params, const nlohmann::json& id);

    ComputerUseService& service_;
    ComputerUseToolDispatcher dispatcher_;
    std::function<void()> turnEnded_;
    std::string initializeResult_;  // encoded on the first initialize
    std::string toolsListResult_;   // encoded on the first tools/list
};

}  // namespace tactory
