#pragma once

// The nine tools the server offers, in one list that tools/list shows as it stands and tools/call
// looks names up in. Each tool's record lives in its own file (ClickTool.cpp, ...).

#include <string_view>
#include <vector>

#include "PlatformTexts.h"
#include "ToolDefinition.h"

namespace tactory {

struct ToolDefinitions {
    // The nine definitions in their fixed order, built once on first use.
    static const std::vector<ToolDefinition>& all();
    // The same tools, their descriptions in the words of a desktop.
    static std::vector<ToolDefinition> all(const PlatformTexts& texts);
    // The definition with exactly this name, or null.
    static const ToolDefinition* named(std::string_view name);
};

}  // namespace tactory
