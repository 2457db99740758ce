// get_app_state: the app's state text and screenshot, within the limits asked for.

#include "SnapshotLimits.h"
#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {

GetAppStateArguments readGetAppStateArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    auto textLimit = optionalTextLimit("text_limit", arguments);
    auto maxNodes = optionalPositiveInt("max_tree_nodes", arguments);
    auto maxDepth = optionalPositiveInt("max_tree_depth", arguments);
    return {app, textLimit.value_or(SnapshotTextLimit::defaults()),
            AccessibilityTreeLimits::defaults().replacing(maxNodes, maxDepth)};
}

namespace {

ToolCallResult getAppState(ComputerUseService& service, const nlohmann::json& arguments) {
    return service.getAppState(readGetAppStateArguments(arguments));
}

}  // namespace

// The default figures in the descriptions are plain text. The values in force come from the
// defaults() functions the handler calls, so a change there needs the same change here.
ToolDefinition getAppStateTool() {
    return {
        "get_app_state",
        "Start an app use session if needed, then get the state of the app's key window and return a screenshot "
        "and accessibility tree. This must be called once per assistant turn before interacting with the app. "
        "This tool is part of plugin `Computer Use`.",
        readOnlyToolAnnotations(),
        toolInputSchema({
            appArgument(),
            optionalArgument(
                "text_limit",
                textLimitSchema("Maximum text characters to return. Use \"max\" for full text. Defaults to 500.")),
            optionalArgument("max_tree_nodes",
                             positiveIntegerSchema("Maximum accessibility tree nodes to render. Defaults to 1200.")),
            optionalArgument("max_tree_depth",
                             positiveIntegerSchema("Maximum accessibility tree depth to render. Defaults to 64.")),
        }),
        getAppState,
    };
}

}  // namespace tactory
