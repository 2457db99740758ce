/*
 * Builds throwaway app bundles on disk and checks how PermissionSupport validates, finds and names
 * them, and which permission clients it derives from them. A test usually creates a
 * TemporaryDirectory, fills it through writeBundle and compares the answer with a path built from
 * the same root. Nothing is shared between tests except the process environment, which the search
 * for installed bundles reads. EnvironmentGuard therefore has to be alive while that search runs,
 * and both helpers undo their work in their destructors, so a failed expectation leaves nothing
 * behind.
 */
#include "BundleLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppDesktopParts.h"

namespace fs = std::filesystem;

namespace tactory {
namespace {

using testing::DesktopParts;
using testing::ScopedPartsDesktop;
using PermissionSupport::bundleIdentifier;
using PermissionSupport::developmentBundleIdentifier;

// Owns one fresh directory and deletes it with all its contents at the end of the scope. Keep one
// object per directory, because the destructor removes whatever `path` names.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "tactory-bundles-XXXXXX").string();
        // The condition runs first, so `pattern` already holds the final name when it is copied.
        // If mkdtemp fails, `path` is empty.
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TemporaryDirectory() {
        std::error_code error;
        // The error_code overload reports a failed removal in `error` instead of throwing, since
        // an exception leaving a destructor would end the test program.
        fs::remove_all(path, error);
    }
    std::string path;
};

// Writes a bundle at `path`: an Info.plist with the given identifier and executable name, and the
// executable file itself when `withExecutable`.
void writeBundle(const std::string& path, std::optional<std::string> identifier, const std::string& executable = "tactory",
                 bool withExecutable = true, const std::string& extraKeys = "") {
    // An ofstream does not create directories, so the tree is made first. Missing parents are made
    // too, which lets callers pass nested paths such as work/sub/dist/Tactory.app.
    fs::create_directories(fs::path(path) / "Contents" / "MacOS");
    std::ofstream plist(fs::path(path) / "Contents" / "Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    // Without an identifier the whole key is left out, which is a different plist from one holding
    // an empty string.
    if (identifier) plist << "<key>CFBundleIdentifier</key><string>" << *identifier << "</string>";
    // `extraKeys` goes into the dict as it is, so it has to be well-formed key and value elements.
    // The executable name is not escaped either.
    plist << "<key>CFBundleExecutable</key><string>" << executable << "</string>" << extraKeys << "</dict></plist>\n";
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // With an empty name the path is the MacOS directory itself: the open fails quietly and no
    // file is written.
    if (withExecutable) std::ofstream(fs::path(path) / "Contents" / "MacOS" / executable) << "#!/bin/sh\n";
}

// Sets or clears the variables the bundle search reads, restoring them afterwards.
class EnvironmentGuard {
public:
    // The values are applied at construction and stay in force for the whole process until the
    // guard is destroyed. A nullopt value means that the variable is removed.
    explicit EnvironmentGuard(std::map<std::string, std::optional<std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before the change because setenv may invalidate the pointer
            // from getenv. A nullopt here records that the variable was unset, as distinct from
            // set but empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }
    // A variable that was unset before is removed again rather than left as an empty string, which
    // a reader of the environment could tell apart.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Each refused case departs from the complete release bundle in one respect. The last one accepts
// "" as well, which shows that a missing identifier is not treated as an empty one.
TEST(BundleLocation, ValidityNeedsPlistExecutableAndAnAcceptedIdentifier) {
    TemporaryDirectory root;
    struct Case {
        const char* name;
        std::optional<std::string> identifier;
        std::string executable;
        bool withExecutable;
        std::set<std::string> accepted;
        bool expected;
    };
    const Case cases[] = {
        {"a complete release bundle", bundleIdentifier, "tactory", true, {bundleIdentifier}, true},
        {"no executable file", bundleIdentifier, "tactory", false, {bundleIdentifier}, false},
        {"an empty executable name", bundleIdentifier, "", true, {bundleIdentifier}, false},
        {"an executable name that leaves the bundle", bundleIdentifier, "../../evil", false, {bundleIdentifier}, false},
        {"the development identifier where only the release one is accepted", developmentBundleIdentifier, "tactory",
         true, {bundleIdentifier}, false},
        {"no identifier", std::nullopt, "tactory", true, {bundleIdentifier, ""}, false},
    };
    int number = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The number goes into the parent directory, as in 0/Tactory.app and 1/Tactory.app, so the
        // cases stay apart while the bundle name remains the same.
        auto path = root.path + "/" + std::to_string(number++) + "/Tactory.app";
        writeBundle(path, testCase.identifier, testCase.executable, testCase.withExecutable);
        EXPECT_EQ(PermissionSupport::isValidAppBundle(path, testCase.accepted), testCase.expected);
    }
    // A path with nothing on disk is answered with false, not with an exception.
    EXPECT_FALSE(PermissionSupport::isValidAppBundle(root.path + "/absent/Tactory.app", {bundleIdentifier}));
}

TEST(BundleLocation, TheBuildTreeBundleIsTheRunningBundleOfItsExecutable) {
    auto mainBundle = MainBundle::forExecutable(TACTORY_BINARY);
    // Three steps up from the executable: tactory to MacOS, MacOS to Contents, Contents to the
    // bundle. The test therefore needs TACTORY_BINARY to lie inside a built bundle.
    auto expected = PermissionSupport::standardizedPath(fs::path(TACTORY_BINARY).parent_path().parent_path().parent_path());
    EXPECT_EQ(PermissionSupport::resolvedMainAppBundleURL(mainBundle), expected);
    EXPECT_EQ(mainBundle.bundleIdentifier(), bundleIdentifier);
    EXPECT_EQ(PermissionSupport::currentBundleDisplayName(BundleInfo::read(expected)), "Tactory");
}

// The two bundle names differ only in case, so they are separate directories only on a
// case-sensitive file system. The .APP one is refused although it carries the release identifier,
// and the .app one is resolved although it carries the development one.
TEST(BundleLocation, MainBundleMustEndInAppExactly) {
    TemporaryDirectory root;
    writeBundle(root.path + "/Tactory.APP", bundleIdentifier);
    writeBundle(root.path + "/Tactory.app", developmentBundleIdentifier);
    EXPECT_EQ(PermissionSupport::resolvedMainAppBundleURL(
                  MainBundle::forExecutable(root.path + "/Tactory.APP/Contents/MacOS/tactory")),
              std::nullopt);
    EXPECT_EQ(PermissionSupport::resolvedMainAppBundleURL(
                  MainBundle::forExecutable(root.path + "/Tactory.app/Contents/MacOS/tactory")),
              root.path + "/Tactory.app");
}

TEST(BundleLocation, InstalledBundlesAreFoundUnderThePackageManagerPrefixes) {
    TemporaryDirectory root;
    ScopedPartsDesktop desktop{DesktopParts{}};
    struct Case {
        const char* name;
        const char* variable;
        const char* bundle;
    };
    const Case cases[] = {
        {"an npm global package", "npm_config_prefix", "lib/node_modules/tactory-mcp/dist/Tactory.app"},
        {"an npm prefix in capitals", "NPM_CONFIG_PREFIX", "lib/node_modules/lumaro-computer-use-mcp/dist/Tactory.app"},
        {"a Homebrew cask version folder", "HOMEBREW_PREFIX", "Caskroom/tactory/0.3.5/Tactory.app"},
        {"a Homebrew cellar", "PREFIX", "Cellar/tactory/0.3.5/dist/Tactory.app"},
    };
    int number = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Earlier prefixes stay on disk while later cases run, so each case gets its own and a
        // leftover bundle cannot satisfy the next one.
        auto prefix = root.path + "/prefix" + std::to_string(number++);
        writeBundle(prefix + "/" + testCase.bundle, bundleIdentifier);
        // All four prefix variables are cleared before one is set, so a hit can come only from the
        // variable under test. HOME points to a directory that is never created, which keeps the
        // real home out of the search.
        std::map<std::string, std::optional<std::string>> environment = {
            {"npm_config_prefix", std::nullopt}, {"NPM_CONFIG_PREFIX", std::nullopt}, {"PREFIX", std::nullopt},
            {"HOMEBREW_PREFIX", std::nullopt},   {"HOME", root.path + "/home"}};
        // The value ends in a slash while the expected path has a single one at the join, so the
        // search has to normalise what it reads.
        environment[testCase.variable] = prefix + "/";
        EnvironmentGuard guard(environment);
        // A copy installed on this machine (/usr/lib/tactory from our package) comes first and is
        // left out: what matters is that the prefix's bundle is found, and found once.
        std::vector<std::string> underRoot;
        for (const auto& candidate : PermissionSupport::installedAppBundleCandidates(desktop.platform().workspace())) {
            // rfind from position 0 matches only at the start, so this keeps the candidates below
            // the temporary root.
            if (candidate.rfind(root.path + "/", 0) == 0) underRoot.push_back(candidate);
        }
        // Comparing with a one-element list also fails when the same bundle is listed twice.
        EXPECT_EQ(underRoot, std::vector<std::string>{prefix + "/" + testCase.bundle});
    }
}

TEST(BundleLocation, DevelopmentFallbackWalksUpFromTheExecutable) {
    TemporaryDirectory root;
    writeBundle(root.path + "/work/dist/Tactory (Dev).app", developmentBundleIdentifier);
    writeBundle(root.path + "/work/sub/dist/Tactory.app", developmentBundleIdentifier);
    auto mainBundle = MainBundle::forExecutable(root.path + "/work/sub/deeper/bin/tactory");
    EXPECT_EQ(PermissionSupport::fallbackDevelopmentAppBundleURL(mainBundle), root.path + "/work/dist/Tactory (Dev).app");
    // Starting at the root has to end the walk with no result instead of looping on a parent that
    // is itself.
    EXPECT_EQ(PermissionSupport::fallbackDevelopmentAppBundleURL(MainBundle{"/", std::nullopt}), std::nullopt);
}

// In the expected records 0 goes with an identifier and 1 with a path. Paths are standardised
// before duplicates are dropped: /opt/Tactory.app and /opt/./Tactory.app give one record.
TEST(BundleLocation, ClientListFollowsTheMainBundleIdentifier) {
    using Records = std::vector<PermissionClientRecord>;
    struct Case {
        const char* name;
        std::optional<std::string> primary;
        std::optional<std::string> running;
        std::optional<std::string> mainIdentifier;
        Records expected;
    };
    const Case cases[] = {
        {"a command line outside any bundle checks the release identifier and the bundle on disk",
         "/opt/Tactory.app/", std::nullopt, std::nullopt, {{bundleIdentifier, 0}, {"/opt/Tactory.app", 1}}},
        {"the release bundle gives one identifier record and one path",
         "/opt/Tactory.app", "/opt/./Tactory.app", bundleIdentifier, {{bundleIdentifier, 0}, {"/opt/Tactory.app", 1}}},
        {"the development bundle never names the release identifier",
         std::nullopt, "/src/dist/Tactory (Dev).app", developmentBundleIdentifier,
         {{developmentBundleIdentifier, 0}, {"/src/dist/Tactory (Dev).app", 1}}},
        {"another identifier is added after the release one",
         std::nullopt, std::nullopt, "sample.host", {{bundleIdentifier, 0}, {"sample.host", 0}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Only the development identifier turns the release record off. A missing identifier
        // compares unequal to it, so a command line outside any bundle still checks the release
        // identifier.
        bool include = testCase.mainIdentifier != std::optional<std::string>(developmentBundleIdentifier);
        EXPECT_EQ(PermissionSupport::permissionClients(testCase.primary, testCase.running, testCase.mainIdentifier,
                                                       include, bundleIdentifier),
                  testCase.expected);
    }
}

TEST(BundleLocation, DisplayNameComesFromThePlistThenTheIdentifier) {
    TemporaryDirectory root;
    writeBundle(root.path + "/a.app", bundleIdentifier, "tactory", true,
                "<key>CFBundleDisplayName</key><string>Shown</string><key>CFBundleName</key><string>Named</string>");
    writeBundle(root.path + "/b.app", bundleIdentifier, "tactory", true, "<key>CFBundleName</key><string></string>");
    writeBundle(root.path + "/c.app", developmentBundleIdentifier);
    EXPECT_EQ(PermissionSupport::currentBundleDisplayName(BundleInfo::read(root.path + "/a.app")), "Shown");
    // An empty CFBundleName is taken as the answer; the identifier is consulted only when the name
    // keys are absent, as in c.app.
    EXPECT_EQ(PermissionSupport::currentBundleDisplayName(BundleInfo::read(root.path + "/b.app")), "");
    EXPECT_EQ(PermissionSupport::currentBundleDisplayName(BundleInfo::read(root.path + "/c.app")), "Tactory (Dev)");
    EXPECT_EQ(PermissionSupport::currentBundleDisplayName(std::nullopt), "Tactory");
    EXPECT_TRUE(PermissionSupport::isTactoryBundleIdentifier(std::string(developmentBundleIdentifier)));
    EXPECT_FALSE(PermissionSupport::isTactoryBundleIdentifier(std::string("com.brenwick.tactory.other")));
    EXPECT_FALSE(PermissionSupport::isTactoryBundleIdentifier(std::nullopt));
}

// A development bundle without name keys is titled "Tactory" here, where currentBundleDisplayName
// gives "Tactory (Dev)". A name in the plist still wins, and a bundle missing from disk is treated
// like no bundle at all.
TEST(BundleLocation, TheDragTileNamesTheLocatedBundleAndADevelopmentOneAsTactory) {
    TemporaryDirectory root;
    writeBundle(root.path + "/shown.app", bundleIdentifier, "tactory", true,
                "<key>CFBundleDisplayName</key><string>Shown</string><key>CFBundleName</key><string>Named</string>");
    writeBundle(root.path + "/named.app", developmentBundleIdentifier, "tactory", true,
                "<key>CFBundleName</key><string>Named</string>");
    writeBundle(root.path + "/dev.app", developmentBundleIdentifier);
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {root.path + "/shown.app", "Shown"},
        {root.path + "/named.app", "Named"},
        {root.path + "/dev.app", "Tactory"},
        {root.path + "/missing.app", "Tactory"},
        {std::nullopt, "Tactory"},
    };
    for (const auto& [bundle, title] : cases) {
        EXPECT_EQ(PermissionSupport::bundleTileTitle(bundle), title) << bundle.value_or("no bundle");
    }
}

}  // namespace
}  // namespace tactory
