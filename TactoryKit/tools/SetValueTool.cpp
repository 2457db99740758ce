// set_value: a new value for a settable numbered element.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

// Carries a set_value call from JSON to the service, with setValueTool() publishing the schema
// whose names the reader looks up.
ToolCallResult setValue(ComputerUseService& service, const json& arguments) {
    return service.setValue(readSetValueArguments(arguments));
}

}  // namespace

SetValueArguments readSetValueArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    // Read before "value", so a call lacking both reports element_index. The integer 12 and the
    // string "12" both give "12".
    std::string elementIndex = requireElementIndex(arguments);
    // An empty string or a JSON number such as 5 fails as a missing argument, so neither reaches
    // the service.
    std::string value = requireString("value", arguments);
    return {app, elementIndex, value};
}

ToolDefinition setValueTool() {
    return {
        "set_value",
        "Set the value of a settable accessibility element. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            elementIdentifierArgument(),
            requiredArgument("value", stringSchema("Value to assign")),
        }),
        setValue,
    };
}

}  // namespace tactory
