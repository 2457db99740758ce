/*
 * Offers a tool call in two forms, one that throws and one that turns a ComputerUseError into a
 * text result.
 */
#include "ComputerUseToolDispatcher.h"

#include "ComputerUseError.h"

namespace tactory {

ToolCallResult ComputerUseToolDispatcher::callTool(const std::string& name, const nlohmann::json&) {
    throw ComputerUseError::unsupportedTool(name);
}

ToolCallResult ComputerUseToolDispatcher::callToolAsResult(const std::string& name, const nlohmann::json& arguments) {
    try {
        // Exceptions of other types still reach the caller.
        return callTool(name, arguments);
    } catch (const ComputerUseError& error) {
        return ToolCallResult::text(error.description(), true);
    }
}

}  // namespace tactory
