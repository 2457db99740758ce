#pragma once

// Whether the host's bundle holds a permission: the permission databases are read, never written,
// for the clients under which the system may have recorded the host. This program never asks the
// platform whether it is trusted itself: the permissions it reports are the host's.

#include <cstdint>
#include <string>
#include <vector>

#include "GrantStatus.h"

namespace corvane {

struct TccClient {
    std::string identifier;
    int32_t type = 0;  // 0 a bundle identifier, 1 a path
    bool operator==(const TccClient&) const = default;
};

inline constexpr const char* hostBundleIdentifier = "ai.mistlode.work.desktop";
inline constexpr const char* accessibilityService = "kTCCServiceAccessibility";
inline constexpr const char* screenCaptureService = "kTCCServiceScreenCapture";

// The bundle identifier of the app at `appPath`: a bundle's CFBundleIdentifier, or a desktop
// entry's id (its file name without ".desktop"). Empty when there is none.
std::string bundleIdentifier(const std::string& appPath);

// The host's fixed identifier, the bundle's own identifier when it differs, and the path as given.
std::vector<TccClient> tccClients(const std::string& appPath);

// The system-wide database first, then the user's.
std::vector<std::string> tccDatabasePaths();

// True when one of the databases has an allowed newest decision for one of the clients. A
// database that cannot be opened or queried is skipped.
bool tccGranted(const std::string& service, const std::vector<TccClient>& clients,
                const std::vector<std::string>& databasePaths = tccDatabasePaths());

// The status file's flags, each completed by the databases.
GrantStatus effectiveGrants(const std::string& appPath, const std::optional<std::string>& statusFile);

}  // namespace corvane
