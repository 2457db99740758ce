// The press_key tool: a key combination posted to the app's process, which hands it to whatever has
// keyboard focus inside it. A key the app received but may have ignored (its platform can tell)
// is reported as such, never as a plain success.

#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "InputSimulation.h"
#include "WriteReadback.h"

namespace tactory {

ToolCallResult ComputerUseService::pressKey(const PressKeyArguments& arguments) {
    const auto& [app, key] = arguments;
    auto snapshot = snapshotForAction(app);
    if (auto fixture = FixtureRoute::of(*this, *snapshot)) return fixture->pressKey(arguments);
    std::string note = InputSimulation::pressKey(platform(), key, snapshot->app.pid);
    ToolCallResult result = actionResult(app, "press_key");
    return note.empty() ? result : appendingNote(std::move(result), note);
}

}  // namespace tactory
