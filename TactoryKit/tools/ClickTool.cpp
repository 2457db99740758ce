// click: an element by its number, or a point of the screenshot, with a chosen button, count and
// delivery method.

#include "ClickMethod.h"
#include "ToolAnnotations.h"
#include "ToolArgumentReaders.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

using nlohmann::json;

// Feeds the schema's list of allowed values from allClickMethods, so the schema follows that list
// without a second copy here.
std::vector<std::string> clickMethodNames() {
    std::vector<std::string> names;
    for (ClickMethod method : allClickMethods()) names.emplace_back(clickMethodRawValue(method));
    return names;
}

ToolCallResult click(ComputerUseService& service, const json& arguments) {
    return service.click(readClickArguments(arguments));
}

}  // namespace

ClickArguments readClickArguments(const nlohmann::json& arguments) {
    ClickArguments click;
    click.app = requireString("app", arguments);
    auto elementIndex = optionalElementIndex(arguments);
    auto x = optionalDouble("x", arguments);
    auto y = optionalDouble("y", arguments);
    // An element index wins over coordinates; one coordinate alone names nothing.
    if (elementIndex) {
        click.target = ClickElement{*elementIndex};
    } else if (x && y) {
        click.target = ClickPoint{*x, *y};
    }
    click.clickCount = clickCountArgument(arguments);
    click.mouseButton = optionalString("mouse_button", arguments).value_or("left");
    click.clickMethod = parseClickMethod(optionalString("click_method", arguments));
    return click;
}

ToolDefinition clickTool(const PlatformTexts& texts) {
    return {
        "click",
        "Click an element by index or pixel coordinates from screenshot. This tool is part of plugin `Computer Use`.",
        actionToolAnnotations(),
        toolInputSchema({
            appArgument(),
            optionalArgument("element_index", stringSchema("Element index to click")),
            optionalArgument("x", numberSchema("X coordinate in screenshot pixel coordinates")),
            optionalArgument("y", numberSchema("Y coordinate in screenshot pixel coordinates")),
            optionalArgument("click_count", integerSchema("Number of clicks. Defaults to 1")),
            optionalArgument("mouse_button",
                             enumSchema("Mouse button to click. Defaults to left.", {"left", "right", "middle"})),
            optionalArgument(
                "click_method",
                enumSchema("Click implementation: auto (default), accessibility, app_post, sky_click, or global. "
                           "Accessibility requires element_index. app_post sends a public event directly to the "
                           "target app. " + texts.skyClickDescription() + " Global may move "
                           "the system pointer and requires TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1.",
                           clickMethodNames())),
        }),
        click,
    };
}

}  // namespace tactory
