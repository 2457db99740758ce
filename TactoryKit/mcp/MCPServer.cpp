/*
 * Answers JSON-RPC messages one line at a time and turns failures into replies the host can read.
 * The run loop takes a line from the reader, drops blank ones and passes the rest to handle, which
 * parses the message, remembers its id and lets respond pick a handler from a fixed table. A
 * handler returns encoded text, or nothing for a notification, and the loop writes that text
 * before reading the next line. Tool calls go to the dispatcher, while the initialize and
 * tools/list results are encoded on first use and kept in the server object for later requests.
 */
#include "MCPServer.h"

#include <unistd.h>

#include "ComputerUseError.h"
#include "JSONRPC.h"
#include "MCPToolDefinitions.h"
#include "TextUtilities.h"
#include "ToolCallResult.h"
#include "VisualCursorReset.h"

namespace tactory {
namespace {

using nlohmann::json;

const json& emptyObject() {
    // Static because callers keep a pointer to it while a message is handled; a temporary would
    // leave that pointer dangling.
    static const json empty = json::object();
    return empty;
}

// The initialize and tools/list results of one desktop never change: each is encoded once per server.
std::string encodedInitializeResult(const PlatformTexts& texts) {
    return [&texts] {
        json serverInfo = json::object();
        serverInfo["name"] = tactoryMCPServerName;
        serverInfo["version"] = tactoryMCPServerVersion;
        json tools = json::object();
        tools["listChanged"] = false;
        json capabilities = json::object();
        capabilities["tools"] = std::move(tools);
        json result = json::object();
        result["protocolVersion"] = tactoryMCPProtocolVersion;
        result["serverInfo"] = std::move(serverInfo);
        result["capabilities"] = std::move(capabilities);
        result["instructions"] = tactoryMCPInstructions(texts);
        return encodeCompactJSON(result);
    }();
}

std::string encodedToolsListResult(const PlatformTexts& texts) {
    json tools = json::array();
    // The definitions are built from this desktop's texts, so the encoded list is valid only for
    // the platform it was made from.
    for (const auto& tool : ToolDefinitions::all(texts)) tools.push_back(tool.asDictionary());
    json result = json::object();
    result["tools"] = std::move(tools);
    return encodeCompactJSON(result);
}

// A tool-style failure: a success envelope whose result is one text item with isError true.
std::optional<std::string> failureReply(const json& id, const std::string& text) {
    // Encoding can itself throw, and handle calls this from its catch blocks, where a second
    // exception would escape to the run loop. Giving up the reply keeps handle from throwing.
    try {
        return encodeJSONRPCResult(id, ToolCallResult::text(text, true).asDictionary());
    } catch (...) {
        return std::nullopt;
    }
}

// Blank after trimming white space and line breaks. ASCII lines, the usual case, are judged here
// without copying; anything else goes through the Unicode-aware trim.
bool isBlankLine(std::string_view line) {
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        // The first non-ASCII byte hands over the whole line, not just the rest, so the Unicode
        // trim judges it from the start.
        if (byte >= 0x80) return isBlank(line);
        // The range '\t' to '\r' covers bytes 9 to 13: tab, line feed, vertical tab, form feed and
        // carriage return. An empty line never enters the loop and counts as blank.
        if (byte != ' ' && (byte < '\t' || byte > '\r')) return false;
    }
    return true;
}

}  // namespace

const std::string& tactoryMCPInstructions() {
    // Built on the first call from default-constructed texts and kept for the process, so the
    // returned reference stays valid.
    static const std::string instructions = tactoryMCPInstructions(PlatformTexts());
    return instructions;
}

std::string tactoryMCPInstructions(const PlatformTexts& texts) {
    return "Computer Use tools let you interact with " + texts.drivenAppsPhrase() +
           " by performing UI actions.\n"
        "\n"
        "Some apps might have a separate dedicated plugin or skill. You may want to use that plugin or skill "
        "instead of Computer Use when it seems like a good fit for the task. While the separate plugin or "
        "skill may not expose every feature in the app, if the plugin can perform the task with its available "
        "features, prefer it. If the needed capability is not exposed there, use Computer Use may be "
        "appropriate for the missing interaction.\n"
        "\n"
        "Begin by calling `get_app_state` every turn you want to use Computer Use to get the latest state "
        "before acting. The host agent will automatically stop the session after each assistant turn, so this "
        "step is required before interacting with apps in a new assistant turn.\n"
        "\n"
        "The available tools are list_apps, get_app_state, click, perform_secondary_action, scroll, drag, "
        "type_text, press_key, and set_value. If any of these are not available in your environment, use "
        "tool_search to surface one before calling any Computer Use action tools.\n"
        "\n"
        "Computer Use tools allow you to use the user's apps in the background, so while you're using an app, "
        "the user can continue to use other apps on their computer. Avoid doing anything that would disrupt "
        "the user's active session, such as overwriting the contents of their clipboard, unless they asked "
        "you to!\n"
        "\n"
        "After each action, use the action result or fetch the latest state to verify the UI changed as "
        "expected.\n"
        "Prefer element-targeted interactions over coordinate clicks when an index for the targeted element "
        "is available. Note that element indices are the sequential integers from the app state's "
        "accessibility tree.\n"
        "Avoid falling back to " + texts.scriptingToAvoid() +
           " during a computer use session. Prefer Computer Use tools as much "
        "as possible to complete tasks.\n"
        "Ask the user before taking destructive or externally visible actions such as sending, deleting, or "
        "purchasing. If helpful, you can ask follow-up questions before taking action to make sure you’re "
        "understanding the user’s request correctly.";
}

std::optional<std::string> tactoryMCPFailureReply(std::string_view line, const std::string& text) {
    json message;
    try {
        message = parseJSONRPCLine(line);
    } catch (const JSONRPCParseError&) {
        // No id can be read from a line that does not parse, so the error carries a null one.
        return encodeJSONRPCError(nullptr, JSONRPCErrorCode::invalidPayload, "Invalid JSON-RPC payload");
    }
    // An array or a bare value has no id to answer to, so it gets nothing here, whereas handle
    // answers it with an invalidPayload error.
    if (!message.is_object()) return std::nullopt;
    auto id = message.find("id");
    // A null id is treated like a missing one, since the sender could not match a reply to its
    // request.
    if (id == message.end() || id->is_null()) return std::nullopt;
    return failureReply(*id, text);
}

std::string tactoryMCPLineTooLongReply() {
    // The line was skipped before its id could be seen, hence the null id. The shift turns bytes
    // into MiB: 16777216 >> 20 gives 16.
    return *failureReply(nullptr,
                         "The message is longer than " + std::to_string(maxMCPLineBytes >> 20) + " MiB and was not read.");
}

// Pairs a method name with the member function that answers it. The handlers share one signature,
// so respond can call whichever it finds without knowing which it is; those that need no params or
// id ignore them.
struct StdioMCPServer::MethodBinding {
    std::string_view method;
    Reply (StdioMCPServer::*handler)(const json& params, const json& id);
};

// The methods the server answers, compared exactly.
const StdioMCPServer::MethodBinding* StdioMCPServer::bindingFor(std::string_view method) {
    // Static storage lets the returned pointer outlive the call. A new method needs a row here and
    // a handler with the same signature; without the row it is answered as not found.
    static const MethodBinding bindings[] = {
        {"initialize", &StdioMCPServer::initialize},
        {"notifications/initialized", &StdioMCPServer::initialized},
        {"notifications/turn-ended", &StdioMCPServer::turnEnded},
        {"ping", &StdioMCPServer::ping},
        {"tools/list", &StdioMCPServer::listTools},
        {"tools/call", &StdioMCPServer::callTool},
    };
    for (const auto& binding : bindings) {
        if (binding.method == method) return &binding;
    }
    return nullptr;
}

// The server keeps a reference to the service and builds its dispatcher on the same one, so the
// service must outlive the server.
StdioMCPServer::StdioMCPServer(ComputerUseService& service, std::function<void()> turnEnded)
    : service_(service), dispatcher_(service), turnEnded_(std::move(turnEnded)) {}

std::optional<std::string> StdioMCPServer::handle(std::string_view line) {
    // Declared outside the try so that the catch blocks can use it. It stays null until the
    // message has parsed, so a parse failure is answered with a null id and a later failure with
    // the sender's own.
    json id = nullptr;
    try {
        json message = parseJSONRPCLine(line);
        if (!message.is_object()) {
            return encodeJSONRPCError(nullptr, JSONRPCErrorCode::invalidPayload, "Invalid JSON-RPC payload");
        }
        // Copied before respond runs, so a handler that throws still gets its failure matched to
        // the request. The id may be of any JSON type and is echoed back unchanged.
        if (auto member = message.find("id"); member != message.end()) id = *member;
        return respond(message, id);
    } catch (const ComputerUseError& error) {
        return failureReply(id, error.description());
    } catch (const std::exception& error) {
        return failureReply(id, error.what());
    } catch (...) {
        return failureReply(id, "Unknown error");
    }
}

StdioMCPServer::Reply StdioMCPServer::respond(const json& message, const json& id) {
    auto method = message.find("method");
    // Messages without a method are the host's responses: nothing to answer.
    if (method == message.end() || !method->is_string()) return std::nullopt;
    // A reference into the message, which handle keeps alive until respond returns.
    const auto& name = method->get_ref<const std::string&>();

    // A pointer avoids copying the params, which can be large. Missing params, or ones that are
    // not an object, such as [1, 2], become the empty object, so handlers can call find without
    // checking the type.
    const json* params = &emptyObject();
    if (auto member = message.find("params"); member != message.end() && member->is_object()) params = &*member;

    if (const MethodBinding* binding = bindingFor(name)) return (this->*binding->handler)(*params, id);
    return encodeJSONRPCError(id, JSONRPCErrorCode::methodNotFound, "Method not found: " + name);
}

StdioMCPServer::Reply StdioMCPServer::initialize(const json&, const json& id) {
    // An empty string means not encoded yet; the encoded object always has at least its braces, so
    // the work is done once. The texts are those of the first initialize.
    if (initializeResult_.empty()) initializeResult_ = encodedInitializeResult(service_.platform().texts());
    return encodeJSONRPCResultWithEncodedResult(id, initializeResult_);
}

StdioMCPServer::Reply StdioMCPServer::initialized(const json&, const json&) { return std::nullopt; }

StdioMCPServer::Reply StdioMCPServer::turnEnded(const json&, const json&) {
    // A notification never gets a reply, so a failing reset has nowhere to go and is absorbed.
    try {
        // A callback given to the constructor replaces the default cursor reset; the two never
        // both run.
        if (turnEnded_) {
            turnEnded_();
        } else {
            resetTactoryVisualCursor(service_.platform(), service_.settings().visualCursor);
        }
    } catch (...) {
    }
    // No menu this session opened is left grabbing the user's keyboard and pointer past the turn.
    try {
        // A try of its own, so that menus are still closed when the cursor reset above has thrown.
        service_.platform().accessibility().closeMenusThisProcessOpened();
    } catch (...) {
    }
    return std::nullopt;
}

StdioMCPServer::Reply StdioMCPServer::ping(const json&, const json& id) {
    return encodeJSONRPCResultWithEncodedResult(id, "{}");
}

StdioMCPServer::Reply StdioMCPServer::listTools(const json&, const json& id) {
    // Later requests reuse this text and only the envelope with the new id is built around it.
    if (toolsListResult_.empty()) toolsListResult_ = encodedToolsListResult(service_.platform().texts());
    return encodeJSONRPCResultWithEncodedResult(id, toolsListResult_);
}

StdioMCPServer::Reply StdioMCPServer::callTool(const json& params, const json& id) {
    std::string name;
    // A missing or non-string name stays empty and still goes to the dispatcher, which decides how
    // to answer it.
    if (auto member = params.find("name"); member != params.end() && member->is_string()) name = *member;
    const json* arguments = &emptyObject();
    if (auto member = params.find("arguments"); member != params.end() && member->is_object()) {
        arguments = &*member;
    }
    // An exception from the tool is not caught here; it reaches handle, which answers it with this
    // request's id.
    ToolCallResult result = dispatcher_.callTool(name, *arguments);
    return encodeJSONRPCResult(id, result.asDictionary());
}

StdioMCPServer::RunEnd StdioMCPServer::run(MCPLineReader& reader, MCPLineWriter& writer) {
    while (auto line = reader.readLine()) {
        // Must come before the blank check: a line that was too long comes back empty, so it would
        // otherwise be skipped as blank and the sender would wait for an answer in vain.
        if (reader.lastLineWasTooLong()) {
            if (!writer.writeLine(tactoryMCPLineTooLongReply())) return RunEnd::outputClosed;
            continue;
        }
        if (isBlankLine(*line)) continue;
        if (auto reply = handle(*line)) {
            // A failed write stops the loop before another line is read, so no further tool acts
            // once replies cannot be delivered.
            if (!writer.writeLine(*reply)) return RunEnd::outputClosed;
        }
    }
    return RunEnd::endOfInput;
}

StdioMCPServer::RunEnd StdioMCPServer::run() {
    FileDescriptorLineReader reader(STDIN_FILENO);
    FileDescriptorLineWriter writer(STDOUT_FILENO);
    return run(reader, writer);
}

}  // namespace tactory
