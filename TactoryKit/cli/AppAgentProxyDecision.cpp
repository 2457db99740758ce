#include "AppAgentProxyDecision.h"

namespace tactory {

bool shouldUseMacOSAppAgentProxy(const TactoryCLICommand& command, bool proxyDisabled, bool appBundleAvailable,
                                 bool runningFromLaunchServicesAppInstance) {
    if (proxyDisabled || !appBundleAvailable) return false;
    using Kind = TactoryCLICommand::Kind;
    switch (command.kind) {
        case Kind::snapshot:
        case Kind::call:
        case Kind::mcp:
        case Kind::doctor:
        case Kind::listApps:
            return true;
        case Kind::launchOnboarding:
            // The bundle opened from the file manager or the launcher shows its window itself.
            return !runningFromLaunchServicesAppInstance;
        case Kind::turnEnded:
        case Kind::help:
        case Kind::version:
            return false;
    }
    return false;
}

}  // namespace tactory
