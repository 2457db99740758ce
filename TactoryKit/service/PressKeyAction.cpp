// The press_key tool: a key combination posted to the app's process, which hands it to whatever has
// keyboard focus inside it.

#include "ComputerUseService.h"
#include "InputSimulation.h"

namespace tactory {

ToolCallResult ComputerUseService::pressKey(const PressKeyArguments& arguments) {
    const auto& [app, key] = arguments;
    auto snapshot = snapshotForAction(app);
    if (snapshot->mode == SnapshotMode::fixture) {
        FixtureCommand command;
        command.kind = "press_key";
        command.identifier = "fixture-key-capture";
        command.value = key;
        postFixtureCommand(command);
        return actionResult(app, "press_key");
    }
    InputSimulation::pressKey(platform(), key, snapshot->app.pid);
    return actionResult(app, "press_key");
}

}  // namespace tactory
