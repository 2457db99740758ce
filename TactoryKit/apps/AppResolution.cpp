#include "AppResolution.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "AppCatalogue.h"
#include "CaseFolding.h"
#include "ComputerUseError.h"
#include "ProcessNames.h"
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
        candidate.executableName = std::filesystem::path(*executable).filename().stem().string();
    }
    candidate.isRegularApp = app.runningApplication.activationPolicy == ActivationPolicy::regular;
    // An identifier without a full stop (a desktop-entry id such as "libreoffice-writer") is asked
    // for as a name; so are the other names the desktop knows the app by.
    if (app.bundleIdentifier) candidate.otherNames.push_back(*app.bundleIdentifier);
    for (const auto& name : app.runningApplication.otherNames) candidate.otherNames.push_back(name);
    return candidate;
}

bool hasName(const std::vector<std::string>& names, std::string_view wanted) {
    return std::any_of(names.begin(), names.end(), [wanted](const std::string& name) { return equalsIgnoringCase(name, wanted); });
}

// A password manager that no desktop entry names is still known by its window class or its id.
bool isBlockedApp(const RunningAppDescriptor& app) {
    if (app.bundleIdentifier && AppSafetyPolicy::isBlocked(*app.bundleIdentifier)) return true;
    const auto& names = app.runningApplication.otherNames;
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return AppSafetyPolicy::isBlocked(name); });
}

std::filesystem::path canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal() : canonical;
}

// Whether two executables are one program: with links resolved, the same file or the same name
// without its extension (a launcher "soffice" that starts "soffice.bin").
bool sameProgram(const std::string& a, const std::string& b) {
    auto pathA = canonicalPath(a), pathB = canonicalPath(b);
    return pathA == pathB || (pathA.parent_path() == pathB.parent_path() && pathA.stem() == pathB.stem());
}

// Whether a running app is an instance of the installed app: the same identifier, a window class
// or another name equal to the installed app's identifier or window class, the same program
// (unless it is an interpreter, which runs many apps), or, for a regular app, the same name.
bool isInstanceOf(const RunningAppDescriptor& app, const InstalledApp& installed) {
    const RunningApp& running = app.runningApplication;
    if (installed.bundleIdentifier) {
        if (app.bundleIdentifier && equalsIgnoringCase(*app.bundleIdentifier, *installed.bundleIdentifier)) return true;
        if (hasName(running.otherNames, *installed.bundleIdentifier)) return true;
    }
    if (installed.windowClass && hasName(running.otherNames, *installed.windowClass)) return true;
    if (installed.executablePath && running.executablePath &&
        !isScriptInterpreter(canonicalPath(*installed.executablePath).filename().string()) &&
        sameProgram(*installed.executablePath, *running.executablePath)) {
        return true;
    }
    return installed.name && running.activationPolicy == ActivationPolicy::regular &&
           equalsIgnoringCase(app.name, *installed.name);
}

// The installed app the query names and may be launched: by identifier for a query with a full
// stop, else by file name or display name. Nothing for a blocked app.
std::optional<InstalledApp> installedTarget(Workspace& workspace, const std::string& query) {
    std::optional<std::string> path;
    if (isBundleIdentifierQuery(query)) {
        if (AppSafetyPolicy::isBlocked(query)) return std::nullopt;
        path = workspace.applicationPath(query);
    } else {
        path = applicationPath(workspace, query);
    }
    if (!path) return std::nullopt;
    InstalledApp target;
    target.path = *path;
    if (isBundleIdentifierQuery(query)) target.bundleIdentifier = query;
    for (const auto& installed : workspace.installedApplications()) {
        if (installed.path == *path) {
            target = installed;
            break;
        }
    }
    if (target.bundleIdentifier && AppSafetyPolicy::isBlocked(*target.bundleIdentifier)) return std::nullopt;
    return target;
}

// The running app the query names, else a running instance of the installed app it names.
std::optional<RunningAppDescriptor> runningMatch(const std::vector<RunningAppDescriptor>& apps, std::string_view query,
                                                 const std::optional<InstalledApp>& installed) {
    if (auto found = resolvedRunningApp(apps, query)) return found;
    if (!installed) return std::nullopt;
    for (const auto& app : apps) {
        if (!isBlockedApp(app) && isInstanceOf(app, *installed)) return app;
    }
    return std::nullopt;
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

}  // namespace

std::optional<size_t> bestResolutionIndex(const std::vector<ResolutionCandidate>& candidates, std::string_view query) {
    auto folded = caseFolded(query);
    std::optional<size_t> best;
    int bestRank = 6;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        bool nameMatches = caseFolded(candidate.name) == folded;
        bool executableMatches = candidate.executableName && caseFolded(*candidate.executableName) == folded;
        bool otherNameMatches = std::any_of(candidate.otherNames.begin(), candidate.otherNames.end(),
                                            [&folded](const std::string& name) { return caseFolded(name) == folded; });
        if (candidate.isRegularApp && nameMatches) return i;
        int rank = 6;
        if (nameMatches) {
            rank = 3;
        } else if (executableMatches) {
            rank = candidate.isRegularApp ? 1 : 4;
        } else if (otherNameMatches) {
            rank = candidate.isRegularApp ? 2 : 5;
        }
        if (rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    return best;
}

std::optional<RunningAppDescriptor> resolvedRunningApp(const std::vector<RunningAppDescriptor>& apps,
                                                       std::string_view query) {
    if (isBundleIdentifierQuery(query)) {
        for (const auto& app : apps) {
            if (app.bundleIdentifier && equalsIgnoringCase(*app.bundleIdentifier, query)) return app;
        }
        // An application id that a window carries ("org.gnome.Calculator") names its app too.
        for (const auto& app : apps) {
            if (!isBlockedApp(app) && hasName(app.runningApplication.otherNames, query)) return app;
        }
        return std::nullopt;
    }
    std::vector<const RunningAppDescriptor*> allowed;
    std::vector<ResolutionCandidate> candidates;
    for (const auto& app : apps) {
        if (isBlockedApp(app)) continue;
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
    if (isBundleIdentifierQuery(query) && AppSafetyPolicy::isBlocked(query)) {
        throw ComputerUseError::permissionDenied("Computer Use is not allowed to use the app '" + query +
                                                 "' for safety reasons.");
    }
    if (auto found = resolvedRunningApp(apps, query)) return *found;
    // A launch happens only when no running process is an instance of the app the query names: a
    // second instance would take the focus, and the first one is the app the user means.
    auto installed = installedTarget(workspace, query);
    if (auto found = runningMatch(apps, query, installed)) return *found;
    if (installed) openApplication(workspace, installed->path);
    for (int poll = 0; poll < launchPollCount; ++poll) {
        if (auto found = runningMatch(runningApps(workspace), query, installed)) return *found;
        platform.clock().sleepSeconds(launchPollPauseSeconds);
    }
    throw ComputerUseError::appNotFound(query);
}

}  // namespace AppDiscovery
}  // namespace tactory
