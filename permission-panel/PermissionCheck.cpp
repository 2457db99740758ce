/*
 * Works out which of the two permissions count as granted, from the status file first and then
 * from the TCC databases. effectiveGrants ties the steps together: tccClients derives the
 * identities an app may be recorded under, and tccGranted looks for them in each database. A
 * database that cannot be opened or queried adds no grant, so an error is not taken for a
 * permission. Results are not cached here; each call reads again.
 */
#include "PermissionCheck.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <plist/plist.h>

namespace corvane {
namespace {

// Newest first with a limit of one, so an older decision for the same client cannot override a
// later one.
constexpr const char* newestDecisionQuery =
    "SELECT auth_value\nFROM access\nWHERE service = ? AND client = ? AND client_type = ?\n"
    "ORDER BY last_modified DESC\nLIMIT 1;";
constexpr int allowedAuthValue = 2;
constexpr size_t maxInfoPlistBytes = 1024 * 1024;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string infoPlistIdentifier(const std::string& bundlePath) {
    std::string plistPath = bundlePath + "/Contents/Info.plist";
    if (!isRegularFile(plistPath)) return "";
    std::ifstream file(plistPath, std::ios::binary);
    std::string bytes;
    // One byte more than the limit is requested to tell a full file from an oversized one: 1048576
    // bytes pass, 1048577 are refused.
    bytes.resize(maxInfoPlistBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    if (bytes.empty() || bytes.size() > maxInfoPlistBytes) return "";
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return "";
    std::string identifier;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t node = plist_dict_get_item(root, "CFBundleIdentifier");
        if (node && plist_get_node_type(node) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            // The library hands out an allocated string, so it is copied and then freed; the node
            // itself belongs to the root and goes with it.
            if (value) identifier = value;
            free(value);
        }
    }
    plist_free(root);
    return identifier;
}

}  // namespace

std::string bundleIdentifier(const std::string& appPath) {
    std::string path = appPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A desktop entry is identified by its file name, anything else by the Info.plist inside it.
    // Trailing slashes are gone by now, as they would hide the suffix.
    if (endsWith(path, ".desktop")) {
        if (!isRegularFile(path)) return "";
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
        std::string name = path.substr(path.find_last_of('/') + 1);
        // Cuts the 8 characters of ".desktop", so "org.example.App.desktop" gives
        // "org.example.App".
        return name.substr(0, name.size() - 8);
    }
    return infoPlistIdentifier(path);
}

std::vector<TccClient> tccClients(const std::string& appPath) {
    std::vector<TccClient> clients = {{hostBundleIdentifier, 0}};
    std::string identifier = bundleIdentifier(appPath);
    // Skips an unknown identifier, and the host's own, which is already listed.
    if (!identifier.empty() && identifier != hostBundleIdentifier) clients.push_back({identifier, 0});
    // Type 1 marks a client recorded by path, type 0 one recorded by identifier.
    clients.push_back({appPath, 1});
    return clients;
}

std::vector<std::string> tccDatabasePaths() {
    std::vector<std::string> paths = {"/Library/Application Support/com.apple.TCC/TCC.db"};
    // With HOME unset or empty only the system-wide database is searched.
    if (const char* home = std::getenv("HOME"); home && *home) {
        paths.push_back(std::string(home) + "/Library/Application Support/com.apple.TCC/TCC.db");
    }
    return paths;
}

// One allowing record is enough: a refusal for one client or in one database does not outweigh a
// grant found in another.
bool tccGranted(const std::string& service, const std::vector<TccClient>& clients,
                const std::vector<std::string>& databasePaths) {
    for (const auto& path : databasePaths) {
        sqlite3* database = nullptr;
        if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually returns a handle even when opening fails, and it still has to be
            // closed.
            if (database) sqlite3_close(database);
            continue;
        }
        for (const auto& client : clients) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, newestDecisionQuery, -1, &statement, nullptr) != SQLITE_OK) {
                if (statement) sqlite3_finalize(statement);
                // The query text is the same for each client, so the rest of this database is
                // given up and the next one tried.
                break;
            }
            // Every value is bound, never spliced into the statement.
            sqlite3_bind_text(statement, 1, service.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 2, client.identifier.data(), static_cast<int>(client.identifier.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(statement, 3, client.type);
            bool allowed = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == allowedAuthValue;
            sqlite3_finalize(statement);
            if (allowed) {
                sqlite3_close(database);
                return true;
            }
        }
        sqlite3_close(database);
    }
    return false;
}

GrantStatus effectiveGrants(const std::string& appPath, const std::optional<std::string>& statusFile) {
    GrantStatus status = GrantStatus::read(statusFile);
    // The databases are searched only for a permission whose status value tests false, so they can
    // add a grant but not take one away.
    if (!status.accessibility) status.accessibility = tccGranted(accessibilityService, tccClients(appPath));
    if (!status.screenRecording) status.screenRecording = tccGranted(screenCaptureService, tccClients(appPath));
    return status;
}

}  // namespace corvane
