// press_key: a key or key combination.

#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

// Turns a press_key call into one service call: the JSON is read into typed arguments first, so a
// bad argument throws before the service is reached, and pressKeyTool() ties this handler to the
// schema the host sees.
ToolCallResult pressKey(ComputerUseService& service, const json& arguments) {
    return service.pressKey(readPressKeyArguments(arguments));
}

}  // namespace

PressKeyArguments readPressKeyArguments(const nlohmann::json& arguments) {
    std::string app = requireString("app", arguments);
    // Only a non-empty string is required here; "super+c" goes on unparsed, as one text.
    std::string key = requireString("key", arguments);
    return {app, key};
}

ToolDefinition pressKeyTool() {
    return {
        "press_key",
        "Press a key or key-combination on the keyboard, including modifier and navigation keys.\n"
        "  - This supports xdotool's `key` syntax.\n"
        "  - Examples: \"a\", \"Return\", \"Tab\", \"super+c\", \"Up\", \"KP_0\" (for the numpad 0 key). "
        "This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            requiredArgument("key", stringSchema("Key or key combination to press")),
        }),
        pressKey,
    };
}

}  // namespace tactory
