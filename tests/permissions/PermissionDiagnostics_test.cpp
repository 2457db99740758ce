/*
 * Checks how permission decisions are read from a SQLite access table and combined with the
 * platform's own answers. writeDatabase creates the table in a scratch folder, and TCCDatabase
 * then answers for a service and a list of clients with true, false or no answer at all.
 * PermissionDiagnostics::current merges such an answer with the flags in DesktopParts, and the
 * resulting pair of flags drives the summary and the list of missing permissions. The difference
 * between "denied" and "no answer" matters throughout, so the expectations compare optionals
 * rather than plain booleans.
 */
#include "PermissionDiagnostics.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BundleLocation.h"
#include "AppDesktopParts.h"
#include "PermissionDatabase.h"

namespace fs = std::filesystem;

namespace tactory {
namespace {

using testing::DesktopParts;
using testing::ScopedPartsDesktop;

// A fresh directory under the system's temporary folder, removed with the fixture.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tactory-permissions-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    // Locals are destroyed in reverse order, so a database or desktop declared after this object
    // is gone before its files are deleted.
    ~TemporaryDirectory() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string path;
};

// One row of the access table, in column order. The client type is 0 for an identifier and 1 for a
// path, and an authValue of 2 is the one that allows.
struct AccessRow {
    const char* service;
    const char* client;
    int clientType;
    int authValue;
    int lastModified;
};

// A permission database with the table the queries read, filled with `rows`.
std::string writeDatabase(const std::string& directory, const std::vector<AccessRow>& rows) {
    // The file name is fixed, so a directory can hold one such database; a second call on the same
    // directory would fail at CREATE TABLE.
    auto path = directory + "/TCC.db";
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database,
                           "CREATE TABLE access (service TEXT, client TEXT, client_type INTEGER, auth_value INTEGER, "
                           "last_modified INTEGER)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const auto& row : rows) {
        sqlite3_stmt* statement = nullptr;
        // The values are bound by position, starting at 1, and must follow the column order of the
        // CREATE TABLE above. Binding also lets client names contain quotes.
        sqlite3_prepare_v2(database, "INSERT INTO access VALUES (?, ?, ?, ?, ?)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, row.service, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, row.client, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, row.clientType);
        sqlite3_bind_int(statement, 4, row.authValue);
        sqlite3_bind_int(statement, 5, row.lastModified);
        // A finished INSERT reports SQLITE_DONE. A failed prepare is caught here too, because
        // stepping a null statement returns an error code.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        // Statements must be finalized before the close below, since sqlite3_close refuses a
        // connection that still has open ones.
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return path;
}

constexpr const char* ax = "kTCCServiceAccessibility";
constexpr const char* sc = "kTCCServiceScreenCapture";

TEST(PermissionDatabase, NewestDecisionOfAnyClientDecides) {
    using Clients = std::vector<PermissionClientRecord>;
    // For one client the newest row wins: sample.revoked is allowed at 10 and denied at 30, so it
    // is denied. Across clients one grant is enough: the path denied at 20 does not outweigh the
    // identifier allowed at 10. The same path appears again with type 0, allowed at 40, and must
    // not be picked up by a query for type 1.
    const std::vector<AccessRow> rows = {
        {ax, "com.brenwick.tactory", 0, 2, 10},     {ax, "/opt/Tactory.app", 1, 0, 20},
        {ax, "sample.revoked", 0, 2, 10},           {ax, "sample.revoked", 0, 0, 30},
        {sc, "sample.capture", 0, 2, 10},           {ax, "/opt/Tactory.app", 0, 2, 40},
        {ax, "sample.limited", 0, 3, 10},
    };
    struct Case {
        const char* name;
        Clients clients;
        std::optional<bool> expected;
    };
    // An empty client list gives no answer, whereas a client without a row gives false: the table
    // was read and holds no grant.
    const Case cases[] = {
        {"no clients give no answer", {}, std::nullopt},
        {"an allowed client beside a denied one allows", {{"/opt/Tactory.app", 1}, {"com.brenwick.tactory", 0}}, true},
        {"a newer denial hides an older grant", {{"sample.revoked", 0}}, false},
        {"a grant for the other service does not count", {{"sample.capture", 0}}, false},
        {"the client type is part of the match", {{"/opt/Tactory.app", 1}}, false},
        {"values other than 2 do not allow", {{"sample.limited", 0}}, false},
        {"no row for any client does not allow", {{"sample.unknown", 0}}, false},
        {"a quote in a client name is only data", {{"x' OR '1'='1", 0}, {"com.brenwick.tactory' --", 0}}, false},
    };
    // Declared before the database object so that the folder outlives it.
    TemporaryDirectory directory;
    TCCDatabase database(writeDatabase(directory.path, rows));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(database.authorization(TCCDatabase::Service::accessibility, testCase.clients), testCase.expected);
    }
    // The same client is allowed once its own service is asked for, which shows that the false
    // above came from the service and not from a bad row.
    EXPECT_EQ(database.authorization(TCCDatabase::Service::screenCapture, {{"sample.capture", 0}}), true);
}

TEST(PermissionDatabase, UnreadableDatabasesGiveNoAnswerAndAreNeverCreatedOrChanged) {
    TemporaryDirectory directory;
    auto missing = directory.path + "/missing.db";
    EXPECT_EQ(TCCDatabase(missing).authorization(TCCDatabase::Service::accessibility, {{"a", 0}}), std::nullopt);
    // SQLite creates a missing file on a default open, so a lookup opened that way would leave an
    // empty database behind.
    EXPECT_FALSE(fs::exists(missing));

    // A readable database without the access table cannot answer the query, so the result is
    // nullopt and not a denial.
    auto withoutTable = directory.path + "/other.db";
    sqlite3* database = nullptr;
    sqlite3_open(withoutTable.c_str(), &database);
    sqlite3_exec(database, "CREATE TABLE unrelated (x)", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    EXPECT_EQ(TCCDatabase(withoutTable).authorization(TCCDatabase::Service::accessibility, {{"a", 0}}), std::nullopt);

    auto path = writeDatabase(directory.path, {{ax, "a", 0, 2, 1}});
    // Size and time are taken after writeDatabase has closed its connection, so a later difference
    // could come from the lookups alone.
    auto sizeBefore = fs::file_size(path);
    auto timeBefore = fs::last_write_time(path);
    // The whole string is compared as a client name and matches no row, hence false. The next
    // lookup still finds the grant for "a", so the table has survived.
    EXPECT_EQ(TCCDatabase(path).authorization(TCCDatabase::Service::accessibility, {{"a'; DROP TABLE access; --", 0}}),
              false);
    EXPECT_EQ(TCCDatabase(path).authorization(TCCDatabase::Service::accessibility, {{"a", 0}}), true);
    EXPECT_EQ(fs::file_size(path), sizeBefore);
    EXPECT_EQ(fs::last_write_time(path), timeBefore);
}

TEST(PermissionDiagnostics, SummaryAndMissingListFollowTheTwoFlags) {
    struct Case {
        bool accessibility;
        bool screenRecording;
        const char* summary;
        std::vector<SystemPermissionKind> missing;
    };
    const Case cases[] = {
        {true, true, "Permissions: accessibility=granted, screenRecording=granted", {}},
        {false, true, "Permissions: accessibility=missing, screenRecording=granted", {SystemPermissionKind::accessibility}},
        {true, false, "Permissions: accessibility=granted, screenRecording=missing", {SystemPermissionKind::screenRecording}},
        {false, false, "Permissions: accessibility=missing, screenRecording=missing",
         {SystemPermissionKind::accessibility, SystemPermissionKind::screenRecording}},
    };
    for (const auto& testCase : cases) {
        // The flags are given by position, accessibility first and screen recording second;
        // swapping them would still compile.
        PermissionDiagnostics diagnostics{testCase.accessibility, testCase.screenRecording};
        EXPECT_EQ(diagnostics.summary(), testCase.summary);
        // The order counts as well: when both are missing, accessibility is listed before screen
        // recording.
        EXPECT_EQ(diagnostics.missingPermissions(), testCase.missing);
        EXPECT_EQ(diagnostics.allGranted(), testCase.missing.empty());
        EXPECT_EQ(diagnostics.isGranted(SystemPermissionKind::screenRecording), testCase.screenRecording);
    }
}

TEST(PermissionDiagnostics, KindsRoundTripThroughTheirRawValues) {
    for (auto kind : allSystemPermissionKinds()) EXPECT_EQ(systemPermissionKind(rawValue(kind)), kind);
    EXPECT_EQ(allSystemPermissionKinds().front(), SystemPermissionKind::accessibility);
    // Raw values are case-sensitive, so the capitalized word is not recognized.
    EXPECT_EQ(systemPermissionKind("Accessibility"), std::nullopt);
    EXPECT_EQ(systemPermissionKind(""), std::nullopt);
    // The short title and the one for System Settings differ for this kind, so they cannot stand
    // in for each other.
    EXPECT_EQ(permissionTitle(SystemPermissionKind::screenRecording), "Screenshots");
    EXPECT_EQ(permissionSystemSettingsTitle(SystemPermissionKind::screenRecording), "Screen & System Audio Recording");
    EXPECT_EQ(permissionSettingsURL(SystemPermissionKind::accessibility),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

TEST(PermissionDiagnostics, DatabaseGrantOrPlatformAnswerCountsAsGranted) {
    struct Case {
        const char* name;
        bool trusted;
        bool canCapture;
        std::vector<AccessRow> rows;
        bool useDatabase;
        const char* summary;
    };
    // Either source can grant. In the second row the platform says no to both, the database allows
    // accessibility, and screen recording stays missing for want of a row. In the third the
    // database denies capture but the platform allows it, so it counts as granted.
    const Case cases[] = {
        {"without a database the platform decides", true, false, {}, false,
         "Permissions: accessibility=granted, screenRecording=missing"},
        {"an allowed row for the release identifier grants", false, false, {{ax, "com.brenwick.tactory", 0, 2, 1}}, true,
         "Permissions: accessibility=granted, screenRecording=missing"},
        {"a denial in the database does not hide the platform's grant", false, true,
         {{sc, "com.brenwick.tactory", 0, 0, 1}}, true, "Permissions: accessibility=missing, screenRecording=granted"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new folder for each case, since writeDatabase can create its table just once per
        // folder.
        TemporaryDirectory directory;
        DesktopParts parts;
        parts.trusted = testCase.trusted;
        parts.canCapture = testCase.canCapture;
        // The path has to be set before the desktop is built from these parts on the next line.
        if (testCase.useDatabase) parts.systemDatabasePath = writeDatabase(directory.path, testCase.rows);
        ScopedPartsDesktop desktop(parts);
        EXPECT_EQ(PermissionDiagnostics::current(desktop.platform()).summary(), testCase.summary);
    }
}

}  // namespace
}  // namespace tactory
