#pragma once

// Read-only queries of a permission database file: whether the newest decision recorded for any of
// a list of clients allows a service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactory {

// One client as the permission database names it: a bundle identifier (type 0) or an absolute path
// (type 1).
struct PermissionClientRecord {
    std::string identifier;
    int32_t type = 0;

    friend bool operator==(const PermissionClientRecord&, const PermissionClientRecord&) = default;
};

struct PermissionClientRecordHash {
    size_t operator()(const PermissionClientRecord& record) const;
};

class TCCDatabase {
public:
    enum class Service { accessibility, screenCapture };

    explicit TCCDatabase(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The database's name of a service: "kTCCServiceAccessibility", "kTCCServiceScreenCapture".
    static const char* serviceName(Service service);

    // True when the newest row of any client allows the service, false when none does (also when no
    // client has a row), absent when there are no clients or the database cannot be opened or queried.
    // The file is opened read only and every value is bound as a parameter.
    std::optional<bool> authorization(Service service, const std::vector<PermissionClientRecord>& clients) const;

private:
    std::string path_;
};

}  // namespace tactory
