// The press_key tool: a key combination posted to the app's process, which hands it to whatever has
// keyboard focus inside it. A key the app received but may have ignored (its platform can tell)
// is reported as such, never as a plain success.

#include "ComputerUseService.h"
#include "InputSimulation.h"
#include "WriteReadback.h"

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
    std::string note = InputSimulation::pressKey(platform(), key, snapshot->app.pid);
    ToolCallResult result = actionResult(app, "press_key");
    return note.empty() ? result : appendingNote(std::move(result), note);
}

}  // namespace tactory
