/*
 * Offers two ways to run a tool: one lets errors travel to the caller, the other wraps it and
 * turns whatever was thrown into an error result.
 */
#include "ComputerUseToolDispatcher.h"

#include "ComputerUseError.h"
#include "MCPToolDefinitions.h"

namespace tactory {

ToolCallResult ComputerUseToolDispatcher::callTool(const std::string& name, const nlohmann::json& arguments) {
    const ToolDefinition* tool = ToolDefinitions::named(name);
    // A listed tool without a handler is reported just like an unknown name.
    if (!tool || !tool->handler) throw ComputerUseError::unsupportedTool(name);
    return tool->handler(service_, arguments);
}

ToolCallResult ComputerUseToolDispatcher::callToolAsResult(const std::string& name, const nlohmann::json& arguments) {
    try {
        // The specific handler below comes first so that description() supplies the text for a
        // ComputerUseError.
        return callTool(name, arguments);
    } catch (const ComputerUseError& error) {
        return ToolCallResult::text(error.description(), true);
    } catch (const std::exception& error) {
        return ToolCallResult::text(error.what(), true);
    } catch (...) {
        return ToolCallResult::text("Unknown error", true);
    }
}

}  // namespace tactory
