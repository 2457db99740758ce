/*
 * Finds the application bundle this program belongs to and derives the clients under which a
 * permission grant may be recorded. Three searches feed the choice: the running bundle, the
 * installed release bundles, and a build found by climbing from the executable. All of them accept
 * a path only through isValidAppBundle, and paths are standardized before they are compared, so
 * list order alone decides preference. Nothing is cached: each call looks at the environment and
 * the file system again.
 */
#include "BundleLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "Platform.h"

namespace fs = std::filesystem;

namespace tactory {
namespace {


// The error_code overload keeps an unreadable path from throwing; it counts as absent.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Components must be relative, because operator/= drops everything before an absolute one.
std::string joined(const std::string& directory, std::initializer_list<const char*> components) {
    fs::path path(directory);
    for (const char* component : components) path /= component;
    return PermissionSupport::standardizedPath(path.string());
}

std::string homeDirectory() {
    // A set but empty HOME is passed over in favour of the user database, and the root directory
    // is the last resort.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::vector<std::string> uniqueStandardizedPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        // Duplicates are judged by the standardized form, so two spellings of one folder collapse
        // into the first. The set only remembers; the vector keeps the order.
        auto standardized = PermissionSupport::standardizedPath(path);
        if (seen.insert(standardized).second) unique.push_back(standardized);
    }
    return unique;
}

void appendEnvironmentValue(std::vector<std::string>& paths, const char* name) {
    // An unset variable adds nothing to the list.
    if (const char* value = std::getenv(name)) paths.emplace_back(value);
}

// The visible entries of a directory in the file system's order; nothing when it cannot be listed.
std::vector<std::string> visibleEntries(const std::string& directory) {
    std::vector<std::string> entries;
    std::error_code error;
    fs::directory_iterator iterator(directory, error);
    if (error) return entries;
    // Stepping with an error code avoids an exception; if reading fails halfway, the entries
    // gathered so far are returned.
    for (auto end = fs::directory_iterator(); iterator != end; iterator.increment(error)) {
        if (error) break;
        auto name = iterator->path().filename().string();
        if (!name.empty() && name[0] != '.') entries.push_back(iterator->path().string());
    }
    return entries;
}

// The workspace's record of an installed app with this identifier. A desktop without a reachable
// workspace simply knows none.
std::optional<std::string> workspaceApplicationPath(Workspace& workspace, const std::string& identifier) {
    try {
        return workspace.applicationPath(identifier);
    } catch (const PlatformUnavailableError&) {
        return std::nullopt;
    }
}

}  // namespace

namespace PermissionSupport {

// The order matters: within one node_modules folder, installedAppBundleCandidates tries the names
// from first to last.
const std::vector<std::string>& npmPackageNames() {
    static const std::vector<std::string> names = {"tactory", "tactory-mcp", "lumaro-computer-use-mcp"};
    return names;
}

bool isTactoryBundleIdentifier(const std::optional<std::string>& identifier) {
    return identifier && (*identifier == bundleIdentifier || *identifier == developmentBundleIdentifier);
}

bool isValidAppBundle(const std::string& bundlePath, const std::set<std::string>& acceptedBundleIdentifiers) {
    // The tests run from cheap to costly, and any missing piece rejects the bundle: the file, a
    // readable plist, an executable name, then an accepted identifier.
    if (!exists(joined(bundlePath, {"Contents", "Info.plist"}))) return false;
    auto info = BundleInfo::read(bundlePath);
    if (!info) return false;
    auto executable = info->string("CFBundleExecutable");
    if (!executable || executable->empty()) return false;
    auto identifier = info->bundleIdentifier();
    if (!identifier || identifier->empty() || !acceptedBundleIdentifiers.count(*identifier)) return false;
    // The executable name comes from the file: it must not lead out of Contents/MacOS.
    if (executable->find('/') != std::string::npos || *executable == "." || *executable == "..") return false;
    return exists((fs::path(bundlePath) / "Contents" / "MacOS" / *executable).string());
}

// Yields nothing for a plain command-line binary, whose main bundle path does not end in ".app".
// Unlike the search for installed bundles, it accepts the development identifier too.
std::optional<std::string> resolvedMainAppBundleURL(const MainBundle& mainBundle) {
    auto path = standardizedPath(mainBundle.path);
    if (fs::path(path).extension() != ".app") return std::nullopt;
    if (!isValidAppBundle(path, {bundleIdentifier, developmentBundleIdentifier})) return std::nullopt;
    return path;
}

std::vector<std::string> standardApplicationDirectories() {
    auto home = homeDirectory();
    // The folders where an app bundle is installed by hand or by a system package.
    return uniqueStandardizedPaths({home + "/Applications", home + "/.local/lib/tactory", "/Applications",
                                    "/opt/tactory", "/usr/local/lib/tactory", "/usr/lib/tactory"});
}

// Values from the environment precede the fixed folders. With HOMEBREW_PREFIX set to
// /opt/homebrew, that folder keeps its earlier place and the later fixed entry is dropped as a
// duplicate.
std::vector<std::string> packageManagerPrefixes() {
    std::vector<std::string> prefixes;
    appendEnvironmentValue(prefixes, "npm_config_prefix");
    appendEnvironmentValue(prefixes, "NPM_CONFIG_PREFIX");
    appendEnvironmentValue(prefixes, "PREFIX");
    appendEnvironmentValue(prefixes, "HOMEBREW_PREFIX");
    prefixes.push_back(homeDirectory() + "/.npm-global");
    prefixes.emplace_back("/opt/homebrew");
    prefixes.emplace_back("/usr/local");
    return uniqueStandardizedPaths(prefixes);
}

std::vector<std::string> npmGlobalNodeModulesRoots() {
    std::vector<std::string> roots;
    for (const auto& prefix : packageManagerPrefixes()) roots.push_back(joined(prefix, {"lib", "node_modules"}));
    return uniqueStandardizedPaths(roots);
}

// Draws on the same variables as packageManagerPrefixes but puts HOMEBREW_PREFIX first, and leaves
// out the npm folder in the home directory.
std::vector<std::string> homebrewPrefixes() {
    std::vector<std::string> prefixes;
    appendEnvironmentValue(prefixes, "HOMEBREW_PREFIX");
    appendEnvironmentValue(prefixes, "npm_config_prefix");
    appendEnvironmentValue(prefixes, "NPM_CONFIG_PREFIX");
    appendEnvironmentValue(prefixes, "PREFIX");
    prefixes.emplace_back("/opt/homebrew");
    prefixes.emplace_back("/usr/local");
    return uniqueStandardizedPaths(prefixes);
}

// Relies on the caller's order and does not validate the paths again.
std::optional<std::string> preferredInstalledAppBundleURL(const std::vector<std::string>& candidates) {
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

std::optional<std::string> preferredInstalledAppBundleURL(Workspace& workspace) {
    return preferredInstalledAppBundleURL(installedAppBundleCandidates(workspace));
}

std::vector<std::string> installedAppBundleCandidates(Workspace& workspace) {
    std::vector<std::string> candidates;
    std::set<std::string> seen;
    auto consider = [&](const std::string& path) {
        auto standardized = standardizedPath(path);
        // Rejected paths are remembered as well, so a folder reached through several prefixes is
        // examined once.
        if (!seen.insert(standardized).second) return;
        // Only the release identifier passes: a development build lying in an application folder
        // is not taken for an installed one.
        if (isValidAppBundle(standardized, {bundleIdentifier})) candidates.push_back(standardized);
    };
    if (auto known = workspaceApplicationPath(workspace, bundleIdentifier)) consider(*known);
    for (const auto& directory : standardApplicationDirectories()) consider(joined(directory, {releaseBundleName}));
    for (const auto& root : npmGlobalNodeModulesRoots()) {
        // With the prefix /usr/local, the second name gives
        // /usr/local/lib/node_modules/tactory-mcp/dist/Tactory.app.
        for (const auto& name : npmPackageNames()) consider(joined(root, {name.c_str(), "dist", releaseBundleName}));
    }
    for (const auto& prefix : homebrewPrefixes()) {
        auto caskroom = joined(prefix, {"Caskroom", "tactory"});
        consider(joined(caskroom, {releaseBundleName}));
        // Each visible entry is tried as a version folder, such as
        // Caskroom/tactory/1.2.0/Tactory.app. Versions are not ranked; the file system's order
        // stands.
        for (const auto& entry : visibleEntries(caskroom)) consider(joined(entry, {releaseBundleName}));
        for (const auto& entry : visibleEntries(joined(prefix, {"Cellar", "tactory"}))) {
            consider(joined(entry, {"dist", releaseBundleName}));
        }
    }
    return candidates;
}

// Climbs from the executable's folder and looks into "dist" on each level. For
// /work/app/build/tool it tries /work/app/build/dist, /work/app/dist and /work/dist. The nearest
// level wins, even if it holds a release bundle and a development one lies higher up.
std::optional<std::string> fallbackDevelopmentAppBundleURL(const MainBundle& mainBundle) {
    if (!mainBundle.executablePath) return std::nullopt;
    fs::path directory = fs::path(standardizedPath(*mainBundle.executablePath)).parent_path();
    // The root itself is never examined.
    while (!directory.empty() && directory != directory.root_path()) {
        auto development = joined(directory.string(), {"dist", developmentBundleName});
        if (isValidAppBundle(development, {developmentBundleIdentifier})) return development;
        auto release = joined(directory.string(), {"dist", releaseBundleName});
        if (isValidAppBundle(release, {bundleIdentifier})) return release;
        auto parent = directory.parent_path();
        // Guards against an endless loop should a path be its own parent.
        if (parent == directory) break;
        directory = parent;
    }
    return std::nullopt;
}

std::optional<std::string> currentAppBundleURL(Workspace& workspace, const MainBundle& mainBundle) {
    // All three searches run on every call; the first answer wins.
    auto running = resolvedMainAppBundleURL(mainBundle);
    auto installed = preferredInstalledAppBundleURL(workspace);
    auto development = fallbackDevelopmentAppBundleURL(mainBundle);
    if (running) return running;
    if (installed) return installed;
    return development;
}

std::optional<std::string> currentAppBundleURL(Workspace& workspace) {
    return currentAppBundleURL(workspace, MainBundle::current());
}

// Builds the list in query order: identifiers first with type 0, then bundle paths with type 1.
// For a release bundle running from /Applications this gives the release identifier and
// /Applications/Tactory.app.
std::vector<PermissionClientRecord> permissionClients(const std::optional<std::string>& primaryBundleURL,
                                                      const std::optional<std::string>& runningBundleURL,
                                                      const std::optional<std::string>& mainBundleIdentifier,
                                                      bool includeCanonicalBundleIdentifier,
                                                      const std::string& canonicalBundleIdentifier) {
    std::vector<PermissionClientRecord> clients;
    auto add = [&](PermissionClientRecord record) {
        // A linear search keeps the order of insertion. It matters when the running bundle is also
        // the primary one, as both then give the same path record.
        for (const auto& existing : clients) {
            if (existing == record) return;
        }
        clients.push_back(std::move(record));
    };
    if (includeCanonicalBundleIdentifier) {
        add({canonicalBundleIdentifier, 0});
        // The canonical identifier leads; a differing main identifier follows it, so both are
        // queried.
        if (mainBundleIdentifier && *mainBundleIdentifier != canonicalBundleIdentifier) add({*mainBundleIdentifier, 0});
    } else if (mainBundleIdentifier) {
        add({*mainBundleIdentifier, 0});
    }
    if (primaryBundleURL) add({standardizedPath(*primaryBundleURL), 1});
    if (runningBundleURL) add({standardizedPath(*runningBundleURL), 1});
    return clients;
}

std::vector<PermissionClientRecord> currentPermissionClients(Workspace& workspace) {
    auto mainBundle = MainBundle::current();
    // One MainBundle value serves both searches, so the running path and the primary path describe
    // the same process.
    auto running = resolvedMainAppBundleURL(mainBundle);
    std::optional<std::string> mainIdentifier;
    if (running) {
        if (auto info = BundleInfo::read(*running)) mainIdentifier = info->bundleIdentifier();
    }
    // Outside a valid bundle, or when its plist cannot be read, the main bundle's own identifier
    // is used.
    if (!mainIdentifier) mainIdentifier = mainBundle.bundleIdentifier();
    auto primary = currentAppBundleURL(workspace, mainBundle);
    // A development build is queried under its own identifier alone, so a grant to the release
    // identifier is not counted for it. A missing identifier counts as not development and keeps
    // the canonical one in the list.
    bool isDevelopment = mainIdentifier == std::optional<std::string>(developmentBundleIdentifier);
    return permissionClients(primary, running, mainIdentifier, !isDevelopment, bundleIdentifier);
}

std::string currentBundleDisplayName(const std::optional<BundleInfo>& bundle) {
    if (bundle) {
        if (auto name = bundle->string("CFBundleDisplayName")) return *name;
        if (auto name = bundle->string("CFBundleName")) return *name;
        // Reached only when the plist gives neither name, so a name in the plist outranks the
        // identifier.
        if (bundle->bundleIdentifier() == std::optional<std::string>(developmentBundleIdentifier)) {
            return developmentBundleDisplayName;
        }
    }
    return bundleDisplayName;
}

std::string currentBundleDisplayName() { return currentBundleDisplayName(BundleInfo::read(MainBundle::current().path)); }

std::string bundleTileTitle(const std::optional<std::string>& bundlePath) {
    // No path and an unreadable bundle take the same way to the fixed name.
    if (auto bundle = bundlePath ? BundleInfo::read(*bundlePath) : std::nullopt) {
        if (auto name = bundle->string("CFBundleDisplayName")) return *name;
        if (auto name = bundle->string("CFBundleName")) return *name;
    }
    return bundleDisplayName;
}

}  // namespace PermissionSupport
}  // namespace tactory
