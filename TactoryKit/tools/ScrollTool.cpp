// scroll: a numbered element, in a direction, by a number of pages.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

ToolCallResult scroll(ComputerUseService& service, const json& arguments) {
    return service.scroll(readScrollArguments(arguments));
}

}  // namespace

ScrollArguments readScrollArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    std::string direction = requireString("direction", arguments);
    std::string elementIndex = requireElementIndex(arguments);
    double pages = optionalDouble("pages", arguments).value_or(1.0);
    return {app, direction, elementIndex, pages};
}

ToolDefinition scrollTool() {
    return {
        "scroll",
        "Scroll an element in a direction by a number of pages. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        // Listed in the order of the schema's "required" list; the handler reads "direction" first.
        toolInputSchema({
            appArgument(),
            elementIdentifierArgument(),
            requiredArgument("direction", stringSchema("Scroll direction: up, down, left, or right")),
            optionalArgument("pages",
                             numberSchema("Number of pages to scroll. Fractional values are supported. Defaults to 1")),
        }),
        scroll,
    };
}

}  // namespace tactory
