/*
 * Maps a command's kind and three already resolved inputs to a yes or no, reading no environment
 * or disk itself.
 */
#include "AppAgentProxyDecision.h"

namespace tactory {

bool shouldUseMacOSAppAgentProxy(const TactoryCLICommand& command, AppAgentProxySwitch proxy,
                                 AppBundleAvailability bundle, AppInstanceLaunch launch) {
    if (proxy == AppAgentProxySwitch::disabled || bundle == AppBundleAvailability::missing) return false;
    using Kind = TactoryCLICommand::Kind;
    // With no default label, compilers that warn about unhandled enumerators point out a new Kind;
    // until it gets a case, it reaches the final false.
    switch (command.kind) {
        case Kind::snapshot:
        case Kind::call:
        case Kind::mcp:
        case Kind::doctor:
        case Kind::listApps:
            return true;
        case Kind::launchOnboarding:
            // The bundle opened from the file manager or the launcher shows its window itself.
            return launch != AppInstanceLaunch::bySystemLauncher;
        case Kind::turnEnded:
        case Kind::help:
        case Kind::version:
            return false;
    }
    return false;
}

}  // namespace tactory
