#include "AppCatalogue.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "TextUtilities.h"

namespace tactory {
namespace AppDiscovery {
namespace {

// One recently used app as the desktop's usage records give it, after filtering.
struct RecentAppRecord {
    std::string name;
    std::string bundleIdentifier;
    double lastUsed = 0;
    std::optional<int64_t> uses;
};

// The local calendar fields of a moment; absent when the moment is not a finite, representable date.
std::optional<std::tm> localCalendarFields(double secondsSince1970) {
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    auto seconds = static_cast<std::time_t>(saturatingTruncatedInt64(std::floor(secondsSince1970)));
    std::tm fields{};
    if (!localtime_r(&seconds, &fields)) return std::nullopt;
    return fields;
}

// The start of the local day of a moment, `daysBack` days earlier.
std::optional<double> startOfLocalDay(double secondsSince1970, int daysBack = 0) {
    auto fields = localCalendarFields(secondsSince1970);
    if (!fields) return std::nullopt;
    fields->tm_hour = 0;
    fields->tm_min = 0;
    fields->tm_sec = 0;
    fields->tm_mday -= daysBack;
    fields->tm_isdst = -1;
    std::time_t start = std::mktime(&*fields);
    if (start == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(start);
}

// A number that orders local days: later days give larger keys.
int64_t localDayKey(double secondsSince1970) {
    if (auto fields = localCalendarFields(secondsSince1970)) {
        return (int64_t(fields->tm_year) * 16 + fields->tm_mon) * 32 + fields->tm_mday;
    }
    return saturatingTruncatedInt64(secondsSince1970 / 86400);
}

// The last path component without its extension; empty for "/" or an empty path.
std::string pathStem(const std::string& path) {
    return std::filesystem::path(path).filename().stem().string();
}

std::string lastPathComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string droppingSuffix(std::string text, std::string_view suffix) {
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

// The display name that the desktop's installed-app records give the bundle (or desktop entry) at
// `path`. An empty name counts as present.
std::optional<std::string> bundleDisplayName(Workspace& workspace, const std::string& path) {
    for (const auto& installed : workspace.installedApplications()) {
        if (installed.path == path) return installed.name;
    }
    return std::nullopt;
}

// The running apps that the catalogue lists, each with its key (bundle identifier as reported).
std::vector<std::pair<RunningAppDescriptor, std::string>> userFacingRunningApps(Workspace& workspace) {
    std::vector<std::pair<RunningAppDescriptor, std::string>> kept;
    std::set<std::string> seenKeys;
    for (auto& app : runningApps(workspace)) {
        bool isFixture = app.name == fixtureAppName;
        if (!isFixture && app.runningApplication.activationPolicy != ActivationPolicy::regular) continue;
        std::string key;
        if (app.bundleIdentifier && !app.bundleIdentifier->empty()) {
            key = *app.bundleIdentifier;
        } else if (isFixture) {
            key = fixtureBundleIdentifier;
        } else {
            continue;
        }
        if (!seenKeys.insert(asciiLowercased(key)).second) continue;
        kept.emplace_back(std::move(app), std::move(key));
    }
    return kept;
}

// The recently used apps, most recent first, one per identifier (the most recent use decides), only
// ordinary apps used on or after `cutoff`.
std::vector<RecentAppRecord> recentApps(Workspace& workspace, double cutoff) {
    auto uses = workspace.recentApplications();
    // The desktop's records come in no promised order: most recent first, then most used, so the
    // first record of an identifier is its latest use.
    std::stable_sort(uses.begin(), uses.end(), [](const RecentAppUse& a, const RecentAppUse& b) {
        auto date = [](const RecentAppUse& use) {
            return use.lastUsedDate && std::isfinite(*use.lastUsedDate) ? *use.lastUsedDate
                                                                         : -std::numeric_limits<double>::infinity();
        };
        if (date(a) != date(b)) return date(a) > date(b);
        auto count = [](const RecentAppUse& use) { return use.useCount.value_or(std::numeric_limits<int64_t>::min()); };
        return count(a) > count(b);
    });

    // The installed-app records are read once, and only when a record gets this far.
    std::optional<std::vector<InstalledApp>> installed;
    auto installedName = [&](const std::string& path) -> std::optional<std::string> {
        if (!installed) installed = workspace.installedApplications();
        for (const auto& app : *installed) {
            if (app.path == path) return app.name;
        }
        return std::nullopt;
    };

    std::vector<RecentAppRecord> records;
    std::set<std::string> seenIdentifiers;
    for (const auto& use : uses) {
        if (!use.bundleIdentifier || use.bundleIdentifier->empty()) continue;
        // An identifier counts as met even when a later check skips this record.
        if (!seenIdentifiers.insert(asciiLowercased(*use.bundleIdentifier)).second) continue;
        if (use.path.empty()) continue;
        if (use.isBackgroundOnly || use.isAgentApp) continue;
        if (!use.lastUsedDate || !localCalendarFields(*use.lastUsedDate)) continue;
        if (*use.lastUsedDate < cutoff) continue;
        std::string name;
        if (auto displayName = installedName(use.path)) {
            name = *displayName;
        } else if (use.name) {
            name = droppingSuffix(*use.name, ".app");
        } else {
            name = droppingSuffix(droppingSuffix(lastPathComponent(use.path), ".app"), ".desktop");
        }
        // A negative count is no count.
        auto count = use.useCount && *use.useCount >= 0 ? use.useCount : std::nullopt;
        records.push_back({std::move(name), *use.bundleIdentifier, *use.lastUsedDate, count});
    }
    return records;
}

std::unique_ptr<icu::Collator> makeCaseInsensitiveCollator() {
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale collates by code point, letter case included; the root collation stands in.
    auto locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength tells base letters and accents apart but not letter case.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

int localizedCaseInsensitiveCompare(const std::string& a, const std::string& b) {
    thread_local std::unique_ptr<icu::Collator> collator = makeCaseInsensitiveCollator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        auto result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    return asciiLowercased(a).compare(asciiLowercased(b));
}

std::string appName(Workspace& workspace, const RunningApp& app) {
    if (!app.name.empty()) return app.name;
    if (auto displayName = bundleDisplayName(workspace, app.bundlePath.value_or("/"))) return *displayName;
    if (app.bundlePath) {
        if (auto stem = pathStem(*app.bundlePath); !stem.empty()) return stem;
    }
    if (app.executablePath) {
        if (auto file = lastPathComponent(*app.executablePath); !file.empty()) return file;
    }
    return "pid-" + std::to_string(app.pid);
}

std::vector<RunningAppDescriptor> runningApps(Workspace& workspace) {
    std::vector<RunningAppDescriptor> apps;
    for (auto& app : workspace.runningApplications()) {
        if (app.isTerminated) continue;
        RunningAppDescriptor descriptor;
        descriptor.name = appName(workspace, app);
        descriptor.bundleIdentifier = app.bundleIdentifier;
        descriptor.pid = app.pid;
        descriptor.runningApplication = std::move(app);
        apps.push_back(std::move(descriptor));
    }
    std::stable_sort(apps.begin(), apps.end(), [](const RunningAppDescriptor& a, const RunningAppDescriptor& b) {
        bool aActive = a.runningApplication.isActive, bActive = b.runningApplication.isActive;
        if (aActive != bActive) return aActive;
        return localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return apps;
}

double recentUsageCutoff(double referenceSecondsSince1970) {
    if (auto cutoff = startOfLocalDay(referenceSecondsSince1970, 13)) return *cutoff;
    if (auto today = startOfLocalDay(referenceSecondsSince1970)) return *today;
    return referenceSecondsSince1970;
}

std::optional<std::string> formattedUsageDate(double secondsSince1970) {
    auto fields = localCalendarFields(secondsSince1970);
    if (!fields) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(fields->tm_year) + 1900,
                  fields->tm_mon + 1, fields->tm_mday);
    return std::string(text);
}

namespace {

// The rows that share a day: the same frontmost and running flags and the same last-use day (or
// none). Use counts decide only inside such a group.
std::tuple<bool, bool, std::optional<int64_t>> dayGroup(const ListedAppDescriptor& row) {
    std::optional<int64_t> day;
    if (row.lastUsed) day = localDayKey(*row.lastUsed);
    return {row.isFrontmost, row.isRunning, day};
}

bool compareRows(const ListedAppDescriptor& a, const ListedAppDescriptor& b, bool countsDecide) {
    if (a.isFrontmost != b.isFrontmost) return a.isFrontmost;
    if (a.isRunning != b.isRunning) return a.isRunning;
    if (a.lastUsed.has_value() != b.lastUsed.has_value()) return a.lastUsed.has_value();
    if (a.lastUsed && b.lastUsed) {
        auto dayA = localDayKey(*a.lastUsed), dayB = localDayKey(*b.lastUsed);
        if (dayA != dayB) return dayA > dayB;
    }
    if (countsDecide && a.uses && b.uses && *a.uses != *b.uses) return *a.uses > *b.uses;
    if (int byName = localizedCaseInsensitiveCompare(a.name, b.name); byName != 0) return byName < 0;
    // Rows equal on every shown key still get one order, so the rows kept are always the same.
    auto idA = asciiLowercased(a.bundleIdentifier), idB = asciiLowercased(b.bundleIdentifier);
    if (idA != idB) return idA < idB;
    if (a.bundleIdentifier != b.bundleIdentifier) return a.bundleIdentifier < b.bundleIdentifier;
    return a.name < b.name;
}

}  // namespace

bool compareListedApps(const ListedAppDescriptor& a, const ListedAppDescriptor& b) {
    return compareRows(a, b, a.uses && b.uses);
}

ListedAppOrder::ListedAppOrder(const std::vector<ListedAppDescriptor>& rows) {
    for (const auto& row : rows) {
        if (!row.uses) daysWithoutCounts_.insert(dayGroup(row));
    }
}

bool ListedAppOrder::operator()(const ListedAppDescriptor& a, const ListedAppDescriptor& b) const {
    // Rows of different groups are told apart before the counts are looked at.
    bool countsDecide = daysWithoutCounts_.empty() || !daysWithoutCounts_.count(dayGroup(a));
    return compareRows(a, b, countsDecide);
}

std::vector<ListedAppDescriptor> listCatalog(Platform& platform) {
    auto running = userFacingRunningApps(platform.workspace());
    std::map<std::string, const RunningAppDescriptor*> runningByKey;
    for (const auto& [app, key] : running) runningByKey.emplace(asciiLowercased(key), &app);

    std::optional<std::string> frontmost;
    if (auto front = platform.workspace().frontmostApplication(); front && front->bundleIdentifier) {
        frontmost = asciiLowercased(*front->bundleIdentifier);
    }

    std::map<std::string, ListedAppDescriptor> rows;
    for (auto& record : recentApps(platform.workspace(), recentUsageCutoff(platform.clock().wallSecondsSince1970()))) {
        auto key = asciiLowercased(record.bundleIdentifier);
        auto runningApp = runningByKey.find(key);
        bool isRunning = runningApp != runningByKey.end();
        ListedAppDescriptor row;
        row.name = isRunning ? runningApp->second->name : record.name;
        row.bundleIdentifier = record.bundleIdentifier;
        row.isRunning = isRunning;
        row.isFrontmost = frontmost == key;
        row.lastUsed = record.lastUsed;
        row.uses = record.uses;
        rows[key] = std::move(row);
    }
    for (const auto& [app, key] : running) {
        auto lowered = asciiLowercased(key);
        ListedAppDescriptor row;
        row.name = app.name;
        row.bundleIdentifier = key;
        row.isRunning = true;
        row.isFrontmost = frontmost == lowered;
        if (auto recorded = rows.find(lowered); recorded != rows.end()) {
            row.lastUsed = recorded->second.lastUsed;
            row.uses = recorded->second.uses;
        }
        rows[lowered] = std::move(row);
    }

    std::vector<ListedAppDescriptor> sorted;
    sorted.reserve(rows.size());
    for (auto& [key, row] : rows) sorted.push_back(std::move(row));
    std::stable_sort(sorted.begin(), sorted.end(), ListedAppOrder(sorted));

    // Running rows first (a frontmost row that is not running sorts first but is listed with the
    // rows that are not running), then the first ten others.
    std::vector<ListedAppDescriptor> catalogue;
    for (const auto& row : sorted) {
        if (row.isRunning) catalogue.push_back(row);
    }
    int notRunning = 0;
    for (const auto& row : sorted) {
        if (row.isRunning || notRunning == maxListedAppsNotRunning) continue;
        ++notRunning;
        catalogue.push_back(row);
    }
    return catalogue;
}

}  // namespace AppDiscovery

std::string ListedAppDescriptor::renderedLine() const {
    std::vector<std::string> flags;
    if (isFrontmost) flags.emplace_back("frontmost");
    if (isRunning) flags.emplace_back("running");
    if (lastUsed) {
        if (auto date = AppDiscovery::formattedUsageDate(*lastUsed)) flags.push_back("last-used=" + *date);
    }
    if (uses) flags.push_back("uses=" + std::to_string(*uses));
    // Names and identifiers come from the desktop's records: none may start a row of its own.
    std::string line = oneLineText(name) + " \u2014 " + oneLineText(bundleIdentifier) + " [";
    for (size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) line += ", ";
        line += flags[i];
    }
    return line + "]";
}

}  // namespace tactory
