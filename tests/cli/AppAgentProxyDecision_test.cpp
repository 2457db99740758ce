/*
 * Checks when a command is handed to the app agent instead of being run directly, and which values
 * of the switch turn that off. The first test tries every command listed with all eight
 * combinations of three yes-or-no inputs.
 */
#include "AppAgentProxyDecision.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

using Command = TactoryCLICommand;

TEST(AppAgentProxyDecision, ForwardsOnlyDesktopCommandsWhenABundleIsThere) {
    const std::pair<Command, const char*> commands[] = {
        {Command::snapshot("A"), "snapshot"},
        {Command::call(TactoryCallInvocation::single("list_apps")), "call"},
        {Command::mcp(), "mcp"},
        {Command::doctor(), "doctor"},
        {Command::listApps(), "list-apps"},
        {Command::launchOnboarding(), "launch"},
        {Command::turnEnded("{}"), "turn-ended"},
        {Command::help("call"), "help"},
        {Command::version(), "version"},
    };
    for (const auto& [command, name] : commands) {
        std::string n = name;
        bool desktopCommand = n != "launch" && n != "turn-ended" && n != "help" && n != "version";
        // The low three bits of the counter are the inputs. At 6 the proxy is enabled, a bundle
        // exists and the system launched the app: "snapshot" is forwarded, "launch" is not.
        for (int inputs = 0; inputs < 8; ++inputs) {
            bool disabled = inputs & 1, bundle = inputs & 2, launchedBySystem = inputs & 4;
            // So desktop commands are forwarded for 2 and 6, "launch" for 2 alone, and the
            // remaining commands for none.
            bool expected = !disabled && bundle && (desktopCommand || (n == "launch" && !launchedBySystem));
            EXPECT_EQ(shouldUseMacOSAppAgentProxy(
                          command, disabled ? AppAgentProxySwitch::disabled : AppAgentProxySwitch::enabled,
                          bundle ? AppBundleAvailability::found : AppBundleAvailability::missing,
                          launchedBySystem ? AppInstanceLaunch::bySystemLauncher : AppInstanceLaunch::other),
                      expected)
                << name << " disabled=" << disabled << " bundle=" << bundle << " launchedBySystem=" << launchedBySystem;
        }
    }
}

TEST(AppAgentProxyDecision, SwitchValuesDisableTheProxyInAnyLetterCase) {
    // Values are compared whole and untrimmed, so " yes" leaves the proxy on.
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"1", true},   {"true", true}, {"YES", true},  {"On", true},   {"tRuE", true},
        {std::nullopt, false},         {"", false},    {"0", false},   {"no", false},
        {" yes", false}, {"yes ", false}, {"2", false}, {"enabled", false},
    };
    for (const auto& [value, disabled] : cases) {
        EXPECT_EQ(tactoryAppAgentProxyDisabled(value), disabled) << value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace tactory
