#pragma once

// The app catalogue behind list_apps and list-apps: the user-facing apps running now, joined with
// the apps the desktop records as used during the last 14 days. Also the list of running apps and
// the display-name rule that app resolution shares.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RunningAppDescriptor.h"
#include "Platform.h"

namespace tactory {

// One row of the catalogue.
struct ListedAppDescriptor {
    std::string name;
    std::string bundleIdentifier;
    bool isRunning = false;
    bool isFrontmost = false;
    std::optional<double> lastUsed;  // seconds since 1970
    std::optional<int64_t> uses;

    // "Name — identifier [frontmost, running, last-used=yyyy-MM-dd, uses=N]".
    std::string renderedLine() const;
};

namespace AppDiscovery {

inline constexpr const char* fixtureAppName = "TactoryFixture";
inline constexpr const char* fixtureBundleIdentifier = "dev.lumaro.tactory.fixture";
inline constexpr int maxListedAppsNotRunning = 10;

// The catalogue: running rows first, then at most ten rows of apps that are not running. Never throws
// a ComputerUseError; a desktop without recent-use records gives the running apps alone.
std::vector<ListedAppDescriptor> listCatalog(Platform& platform);

// Every running app that has not terminated, active first, then by name.
std::vector<RunningAppDescriptor> runningApps(Workspace& workspace);

// The name by which an app is shown and matched: its own name, else its bundle's display name, else
// the bundle's or executable's file name, else "pid-" and the process id.
std::string appName(Workspace& workspace, const RunningApp& app);

// The catalogue's order of two rows: true when `a` goes before `b`. Frontmost first, running
// first, a row with a last-use date first, the later day first; on one day the larger use count
// first when both rows have one, else the name; rows that tie on every displayed key are ordered by
// their identifiers.
bool compareListedApps(const ListedAppDescriptor& a, const ListedAppDescriptor& b);

// The same order over a whole list, as a strict weak ordering: a day on which any row of the list
// lacks a use count is ordered by name as a whole (counts compared pairwise would not be
// transitive there). For two rows it is `compareListedApps`.
class ListedAppOrder {
public:
    explicit ListedAppOrder(const std::vector<ListedAppDescriptor>& rows);
    bool operator()(const ListedAppDescriptor& a, const ListedAppDescriptor& b) const;

private:
    std::set<std::tuple<bool, bool, std::optional<int64_t>>> daysWithoutCounts_;
};

// The earliest last-use date that the catalogue accepts: the start of the local day 13 days before
// the reference date.
double recentUsageCutoff(double referenceSecondsSince1970);

// The local date of a moment as "yyyy-MM-dd"; absent when the moment is not a representable date.
std::optional<std::string> formattedUsageDate(double secondsSince1970);

// Name order of the catalogue and of running apps: a case-insensitive collation of the current
// locale. Negative, zero or positive like strcmp.
int localizedCaseInsensitiveCompare(const std::string& a, const std::string& b);

}  // namespace AppDiscovery
}  // namespace tactory
