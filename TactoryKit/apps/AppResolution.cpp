/*
 * Turns an app query into a running app, starting an installed one when none is running. resolve
 * trims the query, refuses a blocked identifier, searches the running apps, tries a launch and
 * then polls until the app shows up or the polls run out. A query takes one of two routes
 * throughout: as a bundle identifier it is compared with identifiers alone, otherwise with names,
 * after blocked apps have been left out.
 */
#include "AppResolution.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "AppCatalogue.h"
#include "CaseFolding.h"
#include "ComputerUseError.h"
#include "TextUtilities.h"

namespace tactory {

namespace AppSafetyPolicy {

const std::vector<std::string>& blockedBundleIdentifiers() {
    static const std::vector<std::string> identifiers = {
        // macOS bundle identifiers.
        "com.1password.1password",
        "com.1password.safari",
        "com.bitwarden.desktop",  // also Bitwarden's Flatpak id
        "com.dashlane.dashlanephonefinal",
        "com.lastpass.LastPass",
        "com.nordsec.nordpass",
        "me.proton.pass.electron",
        "me.proton.pass.catalyst",
        // Desktop-entry ids of the same and other password managers on Linux.
        "1password",
        "bitwarden",
        "nordpass",
        "proton-pass",
        "me.proton.Pass",
        "org.keepassxc.KeePassXC",
        "keepassxc",
        "keepass2",
        "org.gnome.World.Secrets",
        "org.gnome.seahorse.Application",
        "org.kde.kwalletmanager5",
    };
    return identifiers;
}

bool isBlocked(std::string_view bundleIdentifier) {
    // Built at the first call and kept. Entries and argument are folded alike, so letter case in
    // the list does not matter, but the whole identifier has to match: a longer one that merely
    // starts with an entry is not blocked.
    static const std::set<std::string> folded = [] {
        std::set<std::string> set;
        for (const auto& identifier : blockedBundleIdentifiers()) set.insert(caseFolded(identifier));
        return set;
    }();
    return folded.count(caseFolded(bundleIdentifier)) > 0;
}

}  // namespace AppSafetyPolicy

namespace AppDiscovery {
namespace {

// One dot anywhere is enough, so a query such as "Notes 2.0" is taken as an identifier and is not
// compared with app names.
bool isBundleIdentifierQuery(std::string_view query) { return query.find('.') != std::string_view::npos; }

std::string droppingSuffix(std::string text, std::string_view suffix) {
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

ResolutionCandidate candidate(const RunningAppDescriptor& app) {
    ResolutionCandidate candidate;
    candidate.name = app.name;
    if (const auto& executable = app.runningApplication.executablePath) {
        // The stem drops the last extension: "/usr/bin/editor.bin" is matched as "editor", and
        // "/usr/bin/tool3.11" as "tool3".
        candidate.executableName = std::filesystem::path(*executable).filename().stem().string();
    }
    candidate.isRegularApp = app.runningApplication.activationPolicy == ActivationPolicy::regular;
    return candidate;
}

// Starts the app at `path` and waits for the launcher's answer. A refusal is thrown as the launcher
// worded it.
void openApplication(Workspace& workspace, const std::string& path) {
    auto wait = std::chrono::milliseconds(static_cast<int64_t>(launchWaitSeconds * 1000));
    auto outcome = workspace.launchApplication(path, wait);
    // An outcome with neither a process id nor a message passes silently; the polling in resolve
    // then decides whether the app came up.
    if (!outcome.pid && !outcome.errorMessage.empty()) throw ComputerUseError::message(outcome.errorMessage);
}

// Launches the app the query names when one is installed and may be used.
void launchIfPossible(Workspace& workspace, const std::string& query) {
    if (isBundleIdentifierQuery(query)) {
        if (AppSafetyPolicy::isBlocked(query)) return;
        auto path = workspace.applicationPath(query);
        if (!path) return;
        openApplication(workspace, *path);
        return;
    }
    auto path = applicationPath(workspace, query);
    if (!path) return;
    // A name does not reveal the app's identifier, so the record behind the chosen path is looked
    // up for the block list. applicationPath returns a record's path unaltered, which is why an
    // exact comparison fits.
    for (const auto& installed : workspace.installedApplications()) {
        if (installed.path != *path) continue;
        // Returning without a launch leaves resolve to poll and, if nothing else matches, to end
        // in appNotFound rather than permissionDenied.
        if (installed.bundleIdentifier && AppSafetyPolicy::isBlocked(*installed.bundleIdentifier)) return;
        break;
    }
    openApplication(workspace, *path);
}

}  // namespace

std::optional<size_t> bestResolutionIndex(const std::vector<ResolutionCandidate>& candidates, std::string_view query) {
    auto folded = caseFolded(query);
    std::optional<size_t> best;
    // Rank 4 means no match, so an index is stored only for a real one. Lower ranks win: if a
    // non-regular app matches by name (2) and a later regular app matches by executable (1), the
    // later one is chosen.
    int bestRank = 4;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        bool nameMatches = caseFolded(candidate.name) == folded;
        bool executableMatches = candidate.executableName && caseFolded(*candidate.executableName) == folded;
        int rank = 4;
        if (candidate.isRegularApp && nameMatches) {
            // Nothing can outrank a regular app with this name, so the search ends at the first.
            // With the order runningApps gives, an active app comes before inactive ones.
            return i;
        } else if (candidate.isRegularApp && executableMatches) {
            rank = 1;
        } else if (nameMatches) {
            rank = 2;
        } else if (executableMatches) {
            rank = 3;
        }
        // The strict comparison keeps the earliest candidate among equals, so the order of the
        // list breaks ties.
        if (rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    return best;
}

std::optional<RunningAppDescriptor> resolvedRunningApp(const std::vector<RunningAppDescriptor>& apps,
                                                       std::string_view query) {
    // An identifier that matches no app ends the search here, without falling back to names. The
    // block list is not consulted on this branch; resolve does that before calling.
    if (isBundleIdentifierQuery(query)) {
        for (const auto& app : apps) {
            if (app.bundleIdentifier && equalsIgnoringCase(*app.bundleIdentifier, query)) return app;
        }
        return std::nullopt;
    }
    // Both vectors grow together, so an index into candidates is also valid for allowed. Blocked
    // apps have to be dropped before the ranking, or one could take the best rank and hide an
    // allowed app with a lesser match.
    std::vector<const RunningAppDescriptor*> allowed;
    std::vector<ResolutionCandidate> candidates;
    for (const auto& app : apps) {
        if (app.bundleIdentifier && AppSafetyPolicy::isBlocked(*app.bundleIdentifier)) continue;
        allowed.push_back(&app);
        candidates.push_back(candidate(app));
    }
    if (auto index = bestResolutionIndex(candidates, query)) return *allowed[*index];
    return std::nullopt;
}

std::optional<std::string> applicationPath(Workspace& workspace, std::string_view name) {
    auto wanted = caseFolded(trimmedWhitespaceAndNewlines(name));
    // Without this, a blank query would equal a desktop entry whose recorded name is empty.
    if (wanted.empty()) return std::nullopt;
    std::set<std::string> seenPaths;
    for (const auto& installed : workspace.installedApplications()) {
        // Normalising lets "/apps/./x.desktop" and "/apps/x.desktop" count as one path, of which
        // the first record is used.
        auto standardized = std::filesystem::path(installed.path).lexically_normal().string();
        if (!seenPaths.insert(asciiLowercased(standardized)).second) continue;
        auto fileName = std::filesystem::path(standardized).filename().string();
        // The size test demands something before the extension, so a file called just ".app" is no
        // bundle.
        bool isBundle = fileName.size() > 4 && asciiLowercased(fileName.substr(fileName.size() - 4)) == ".app";
        bool isDesktopEntry = fileName.size() > 8 && fileName.compare(fileName.size() - 8, 8, ".desktop") == 0;
        if (!isBundle && !isDesktopEntry) continue;
        auto stem = droppingSuffix(droppingSuffix(fileName, ".app"), ".desktop");
        // A desktop entry's file name is its id; its display name is the name users know it by.
        bool matches = caseFolded(stem) == wanted ||
                       (isDesktopEntry && installed.name && caseFolded(*installed.name) == wanted);
        // The path goes back as recorded, not normalised, because launchIfPossible compares it
        // with the records again.
        if (matches) return installed.path;
    }
    return std::nullopt;
}

RunningAppDescriptor resolve(Platform& platform, const std::string& app) {
    auto& workspace = platform.workspace();
    auto query = trimmedWhitespaceAndNewlines(app);
    auto apps = runningApps(workspace);
    // Only an identifier query is refused outright; a blocked app asked for by name is skipped in
    // the searches instead.
    if (isBundleIdentifierQuery(query) && AppSafetyPolicy::isBlocked(query)) {
        throw ComputerUseError::permissionDenied("Computer Use is not allowed to use the app '" + query +
                                                 "' for safety reasons.");
    }
    if (auto found = resolvedRunningApp(apps, query)) return *found;
    launchIfPossible(workspace, query);
    // Each round looks before it sleeps, so an app that is already up is returned without a pause.
    // The loop runs even when nothing was launched, and the last round sleeps too: 4 polls with
    // pauses of 0.5 seconds would take at least 2 seconds before the error.
    for (int poll = 0; poll < launchPollCount; ++poll) {
        // The running apps are listed afresh each time, since the earlier list cannot contain an
        // app started after it was taken.
        if (auto found = resolvedRunningApp(runningApps(workspace), query)) return *found;
        platform.clock().sleepSeconds(launchPollPauseSeconds);
    }
    throw ComputerUseError::appNotFound(query);
}

}  // namespace AppDiscovery
}  // namespace tactory
