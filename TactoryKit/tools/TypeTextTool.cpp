// type_text: literal text, typed into the app.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

// Passes type_text arguments to the service once both have been read as non-empty strings, and
// describes the tool for the host.
ToolCallResult typeText(ComputerUseService& service, const json& arguments) {
    return service.typeText(readTypeTextArguments(arguments));
}

}  // namespace

TypeTextArguments readTypeTextArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    // Blanks count as text, so " " passes unchanged, while "" fails as missing.
    std::string text = requireString("text", arguments);
    return {app, text};
}

// The argument names here must match the keys readTypeTextArguments looks up, or calls that follow
// the schema would fail.
ToolDefinition typeTextTool() {
    return {
        "type_text",
        "Type literal text using keyboard input. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            requiredArgument("text", stringSchema("Literal text to type")),
        }),
        typeText,
    };
}

}  // namespace tactory
