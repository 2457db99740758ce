// The press_key tool: a key combination posted to the app's process, which hands it to whatever has
// keyboard focus inside it.

#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputSimulation.h"

namespace tactory {

ToolCallResult ComputerUseService::pressKey(const PressKeyArguments& arguments) {
    const auto& [app, key] = arguments;
    auto snapshot = snapshotForAction(app);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->pressKey(arguments);
    InputSimulation::pressKey(platform(), key, snapshot->app.pid);
    return actionResult(app, "press_key");
}

}  // namespace tactory
