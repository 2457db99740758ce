/*
 * Looks up in a SQLite permission database whether at least one of several clients is allowed a
 * service. The answer has three values: nothing when the question could not be asked (no clients,
 * an unsuitable file, a failed open or prepare), false when no client was found allowed, and true
 * otherwise. The database is opened read-only and closed within each call, so a later call sees
 * new decisions.
 */
#include "PermissionDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

namespace tactory {
namespace {

// The newest decision per client; the database's value 2 means allowed.
constexpr const char* authorizationQuery =
    "SELECT auth_value\nFROM access\nWHERE service = ? AND client = ? AND client_type = ?\n"
    "ORDER BY last_modified DESC\nLIMIT 1;";
constexpr int allowedAuthValue = 2;
// A permission database holds a few hundred rows; one far larger is not read.
constexpr off_t largestDatabaseFile = 256 << 20;

// SQLite opens the file itself, blocking on a FIFO: only a regular file of a sane size is handed to it.
bool isReadableDatabaseFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largestDatabaseFile;
}

}  // namespace

size_t PermissionClientRecordHash::operator()(const PermissionClientRecord& record) const {
    return std::hash<std::string>{}(record.identifier) * 31 + std::hash<int32_t>{}(record.type);
}

const char* TCCDatabase::serviceName(Service service) {
    switch (service) {
        case Service::accessibility:
            return "kTCCServiceAccessibility";
        case Service::screenCapture:
            return "kTCCServiceScreenCapture";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::optional<bool> TCCDatabase::authorization(Service service,
                                               const std::vector<PermissionClientRecord>& clients) const {
    if (clients.empty() || !isReadableDatabaseFile(path_)) return std::nullopt;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        if (database) sqlite3_close(database);
        return std::nullopt;
    }
    std::vector<int> values;
    for (const auto& client : clients) {
        sqlite3_stmt* statement = nullptr;
        // Opening does not yet read the content, so a file that is no database, or one without the
        // expected table, shows up here.
        if (sqlite3_prepare_v2(database, authorizationQuery, -1, &statement, nullptr) != SQLITE_OK) {
            if (statement) sqlite3_finalize(statement);
            sqlite3_close(database);
            return std::nullopt;
        }
        sqlite3_bind_text(statement, 1, serviceName(service), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, client.identifier.data(), static_cast<int>(client.identifier.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, client.type);
        // A client without a row adds no value. Bound parameters count from 1, result columns from
        // 0.
        if (sqlite3_step(statement) == SQLITE_ROW) values.push_back(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    // One allowed client outweighs refusals of the others: values 0 and 2 give true, while 0 alone
    // or no values give false.
    for (int value : values) {
        if (value == allowedAuthValue) return true;
    }
    return false;
}

}  // namespace tactory
