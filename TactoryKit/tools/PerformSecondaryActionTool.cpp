// perform_secondary_action: one named accessibility action of a numbered element.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

ToolCallResult performSecondaryAction(ComputerUseService& service, const json& arguments) {
    return service.performSecondaryAction(readSecondaryActionArguments(arguments));
}

}  // namespace

SecondaryActionArguments readSecondaryActionArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    std::string elementIndex = requireElementIndex(arguments);
    std::string action = requireString("action", arguments);
    return {app, elementIndex, action};
}

// All three arguments are required in the schema because the handler throws when one is absent.
ToolDefinition performSecondaryActionTool() {
    return {
        "perform_secondary_action",
        "Invoke a secondary accessibility action exposed by an element. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            elementIdentifierArgument(),
            requiredArgument("action", stringSchema("Secondary accessibility action name")),
        }),
        performSecondaryAction,
    };
}

}  // namespace tactory
