#pragma once

// Whether a command line forwards its command to the app agent that runs inside the application
// bundle (the process the permissions are granted to) or runs it in this process.

#include <optional>
#include <string_view>

#include "TactoryCLI.h"
#include "TactorySettings.h"

namespace tactory {

// The decision's inputs besides the command.
enum class AppAgentProxySwitch { enabled, disabled };  // TACTORY_DISABLE_APP_AGENT_PROXY
enum class AppBundleAvailability { found, missing };
// How this process started: as the bundle's own instance, by the system launcher (opened from the
// file manager or the launcher), or any other way.
enum class AppInstanceLaunch { bySystemLauncher, other };

// The pure decision, first matching rule wins: never when the proxy is disabled or there is no
// bundle; always for snapshot, call, mcp, doctor and list-apps; for the start without a command
// unless this process is the bundle's own instance started by the system launcher; never for
// turn-ended, help and version.
bool shouldUseMacOSAppAgentProxy(const TactoryCLICommand& command, AppAgentProxySwitch proxy,
                                 AppBundleAvailability bundle, AppInstanceLaunch launch);

}  // namespace tactory
