// drag: from one point of the screenshot to another.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

ToolCallResult drag(ComputerUseService& service, const json& arguments) {
    return service.drag(readDragArguments(arguments));
}

}  // namespace

DragArguments readDragArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    double fromX = requireDouble("from_x", arguments);
    double fromY = requireDouble("from_y", arguments);
    double toX = requireDouble("to_x", arguments);
    double toY = requireDouble("to_y", arguments);
    return {app, {fromX, fromY}, {toX, toY}};
}

ToolDefinition dragTool(const PlatformTexts& texts) {
    return {
        "drag",
        "Drag from one point to another using pixel coordinates. By default mouse events are posted directly to "
        "the target app and the system pointer does not move; that path cannot drive " + texts.pointerOnlyDragSessions() +
            ". Those require "
        "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 in the server process environment, which may move the real "
        "pointer. The result reports which path was used. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            requiredArgument("from_x", numberSchema("Start X coordinate")),
            requiredArgument("from_y", numberSchema("Start Y coordinate")),
            requiredArgument("to_x", numberSchema("End X coordinate")),
            requiredArgument("to_y", numberSchema("End Y coordinate")),
        }),
        drag,
    };
}

}  // namespace tactory
