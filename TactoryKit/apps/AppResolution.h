#pragma once

// Turns the `app` argument of a tool into the running app it names, launching the app when it is
// installed but not running, and refusing the apps that must never be driven (password managers).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RunningAppDescriptor.h"
#include "Platform.h"

namespace tactory {

namespace AppSafetyPolicy {

// Bundle identifiers (and, on Linux, desktop-entry ids) of apps that may not be used at all.
const std::vector<std::string>& blockedBundleIdentifiers();
// Membership ignoring letter case (caseFolded): the same fold as every app match, so no spelling of an
// identifier can both pass this test and match the app.
bool isBlocked(std::string_view bundleIdentifier);

}  // namespace AppSafetyPolicy

namespace AppDiscovery {

inline constexpr int launchPollCount = 20;
inline constexpr double launchPollPauseSeconds = 0.25;
inline constexpr double launchWaitSeconds = 30;

// One running app as name matching sees it.
struct ResolutionCandidate {
    std::string name;
    std::optional<std::string> executableName;  // the executable's file name without its extension
    bool isRegularApp = false;
    std::vector<std::string> otherNames;  // its identifier and the desktop's other names for it
};

// The running app that `app` names (trimmed), launching it when it is installed and no running
// process is an instance of it, and polling for it with pauses on the platform's clock. Throws ComputerUseError: permissionDenied
// for a blocked bundle identifier, appNotFound when nothing matches after the launch polls, and a
// message carrying the launcher's error when a launch fails.
RunningAppDescriptor resolve(Platform& platform, const std::string& app);

// The index of the best candidate for a name query: a regular app by name, by executable name, by
// another name; then any app by name, by executable name, by another name; the earlier among equals.
std::optional<size_t> bestResolutionIndex(const std::vector<ResolutionCandidate>& candidates, std::string_view query);

// The running app the query names in `apps` (in their order), or nothing. A query with a full stop
// is a bundle identifier and nothing else; any other query is a name.
std::optional<RunningAppDescriptor> resolvedRunningApp(const std::vector<RunningAppDescriptor>& apps,
                                                       std::string_view query);

// The path of an installed app whose file name (without ".app" or ".desktop") or display name is
// `name`, ignoring letter case (caseFolded); each path is considered once.
std::optional<std::string> applicationPath(Workspace& workspace, std::string_view name);

}  // namespace AppDiscovery
}  // namespace tactory
