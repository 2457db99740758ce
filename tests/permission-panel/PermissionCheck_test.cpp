#include "PermissionCheck.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class PanelPermissionCheck : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("corvane-tcc-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    // A database with the given rows of (service, client, type, auth_value, last_modified).
    std::string database(const std::string& name, const std::string& rows, bool withTable = true) {
        std::string path = (directory_ / name).string();
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string sql = withTable ? "CREATE TABLE access (service TEXT, client TEXT, client_type INTEGER,"
                                      " auth_value INTEGER, last_modified INTEGER);" + rows
                                    : "CREATE TABLE other (x INTEGER);";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return path;
    }

    fs::path directory_;
};

TEST_F(PanelPermissionCheck, ClientsAreTheHostsIdentifierTheBundlesOwnAndThePathAsGiven) {
    auto bundle = directory_ / "Corvane.app";
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>ai.mistlode.work.beta</string></dict></plist>";
    std::string given = bundle.string() + "/";
    EXPECT_EQ(tccClients(given), (std::vector<TccClient>{{hostBundleIdentifier, 0}, {"ai.mistlode.work.beta", 0}, {given, 1}}));

    // The host's own identifier is not listed twice; a path without a bundle gives no identifier.
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>ai.mistlode.work.desktop</string></dict></plist>)";
    EXPECT_EQ(tccClients(bundle.string()).size(), 2u);
    EXPECT_EQ(tccClients("/nowhere"), (std::vector<TccClient>{{hostBundleIdentifier, 0}, {"/nowhere", 1}}));

    // A desktop entry's identifier is its file name.
    auto entry = directory_ / "ai.mistlode.Work.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nName=Work\n";
    EXPECT_EQ(bundleIdentifier(entry.string()), "ai.mistlode.Work");
}

TEST_F(PanelPermissionCheck, AnAllowedNewestDecisionInEitherDatabaseGrants) {
    std::vector<TccClient> clients = {{hostBundleIdentifier, 0}, {"/Apps/Corvane.app", 1}};
    std::string denying = database("system.db",
                                   "INSERT INTO access VALUES ('kTCCServiceAccessibility', 'ai.mistlode.work.desktop', 0, 0, 5);"
                                   "INSERT INTO access VALUES ('kTCCServiceAccessibility', 'ai.mistlode.work.desktop', 0, 2, 1);");
    std::string granting = database("user.db",
                                    "INSERT INTO access VALUES ('kTCCServiceAccessibility', '/Apps/Corvane.app', 1, 2, 1);");
    std::string unreadable = (directory_ / "missing.db").string();
    std::string tableless = database("tableless.db", "", false);

    // The newest row of the system database denies; the user's database allows by path.
    EXPECT_FALSE(tccGranted(accessibilityService, clients, {denying}));
    EXPECT_TRUE(tccGranted(accessibilityService, clients, {denying, granting}));
    // Unopenable and unqueryable databases are skipped, not taken for an answer.
    EXPECT_TRUE(tccGranted(accessibilityService, clients, {unreadable, tableless, granting}));
    // Another service, another client type or a client quoting SQL match nothing.
    EXPECT_FALSE(tccGranted(screenCaptureService, clients, {granting}));
    EXPECT_FALSE(tccGranted(accessibilityService, {{"/Apps/Corvane.app", 0}}, {granting}));
    EXPECT_FALSE(tccGranted(accessibilityService, {{"x' OR '1'='1", 1}}, {granting}));
}

}  // namespace
}  // namespace corvane
