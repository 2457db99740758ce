// list_apps: the running and recently used apps.

#include "ToolAnnotations.h"
#include "ToolDefinition.h"
#include "ToolSchemas.h"

namespace tactory {
namespace {

// The arguments parameter is there to fit the common handler signature; it is unnamed because
// whatever the host sends is ignored.
ToolCallResult listApps(ComputerUseService& service, const nlohmann::json&) { return service.listApps(); }

}  // namespace

// The empty list gives a schema without arguments, in line with the handler.
ToolDefinition listAppsTool() {
    return {
        "list_apps",
        "List the apps on this computer. Returns the set of apps that are currently running, as well as any that "
        "have been used in the last 14 days, including details on usage frequency. This tool is part of plugin "
        "`Computer Use`.",
        readOnlyToolAnnotations(),
        toolInputSchema({}),
        listApps,
    };
}

}  // namespace tactory
