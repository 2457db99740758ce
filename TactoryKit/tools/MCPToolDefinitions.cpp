#include "MCPToolDefinitions.h"

namespace tactory {

// Each tool's record, defined in the file named after the tool.
ToolDefinition clickTool(const PlatformTexts& texts);
ToolDefinition dragTool(const PlatformTexts& texts);
ToolDefinition getAppStateTool();
ToolDefinition listAppsTool();
ToolDefinition performSecondaryActionTool();
ToolDefinition pressKeyTool();
ToolDefinition scrollTool();
ToolDefinition setValueTool();
ToolDefinition typeTextTool();

const std::vector<ToolDefinition>& ToolDefinitions::all() {
    static const std::vector<ToolDefinition> tools = all(PlatformTexts());
    return tools;
}

std::vector<ToolDefinition> ToolDefinitions::all(const PlatformTexts& texts) {
    return {
        clickTool(texts), dragTool(texts), getAppStateTool(), listAppsTool(), performSecondaryActionTool(),
        pressKeyTool(),   scrollTool(),    setValueTool(),    typeTextTool(),
    };
}

const ToolDefinition* ToolDefinitions::named(std::string_view name) {
    for (const auto& tool : all()) {
        if (tool.name == name) return &tool;
    }
    return nullptr;
}

}  // namespace tactory
