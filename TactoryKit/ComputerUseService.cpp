/*
 * Gives the nine tool methods one shared behaviour: each passes its tool's name to a helper that
 * throws a ComputerUseError, so none of them returns a result or looks at its arguments. A caller
 * must be ready to catch that error.
 */
#include "ComputerUseService.h"

#include "ComputerUseError.h"

namespace tactory {
namespace {

// The noreturn mark lets methods that promise a ToolCallResult end with this call and no return
// statement.
[[noreturn]] void notBuiltYet(const std::string& tool) {
    throw ComputerUseError::stateUnavailable("The " + tool + " tool is not available in this build of Tactory yet.");
}

}  // namespace

// Must be complete before the constructor and destructor below, since make_unique needs its size
// and unique_ptr needs its destructor.
struct ComputerUseService::State {};

ComputerUseService::ComputerUseService() : state_(std::make_unique<State>()) {}
// Defaulted here, not in the header, where State is still incomplete.
ComputerUseService::~ComputerUseService() = default;

ToolCallResult ComputerUseService::listApps() { notBuiltYet("list_apps"); }
ToolCallResult ComputerUseService::getAppState(const std::string&, const SnapshotTextLimit&, const AccessibilityTreeLimits&) {
    notBuiltYet("get_app_state");
}
ToolCallResult ComputerUseService::click(const std::string&, const std::optional<std::string>&, std::optional<double>,
                                         std::optional<double>, int64_t, const std::string&, ClickMethod) {
    notBuiltYet("click");
}
ToolCallResult ComputerUseService::performSecondaryAction(const std::string&, const std::string&, const std::string&) {
    notBuiltYet("perform_secondary_action");
}
ToolCallResult ComputerUseService::scroll(const std::string&, const std::string&, const std::string&, double) {
    notBuiltYet("scroll");
}
ToolCallResult ComputerUseService::drag(const std::string&, double, double, double, double) { notBuiltYet("drag"); }
ToolCallResult ComputerUseService::typeText(const std::string&, const std::string&) { notBuiltYet("type_text"); }
ToolCallResult ComputerUseService::pressKey(const std::string&, const std::string&) { notBuiltYet("press_key"); }
ToolCallResult ComputerUseService::setValue(const std::string&, const std::string&, const std::string&) {
    notBuiltYet("set_value");
}

}  // namespace tactory
