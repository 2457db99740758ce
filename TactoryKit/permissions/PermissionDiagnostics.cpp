/*
 * Decides whether the two permissions are held by joining the permission database with the
 * platform's own answers, and supplies the wording shown for each kind. One client list and one
 * database path feed a query per service; each result is merged with the platform's live answer,
 * and the two merged flags form a snapshot. The summary and the missing list read only that
 * snapshot, so a later grant shows up only after a new call to current.
 */
#include "PermissionDiagnostics.h"

#include "BundleLocation.h"
#include "PermissionDatabase.h"
#include "Platform.h"

namespace tactory {
namespace {

// The product's name in the permission texts.
std::string productName() { return PermissionSupport::currentBundleDisplayName(); }

// A read of the permission database: no database on this desktop gives no answer.
std::optional<bool> databaseAuthorization(const std::optional<std::string>& databasePath, TCCDatabase::Service service,
                                          const std::vector<PermissionClientRecord>& clients) {
    if (!databasePath) return std::nullopt;
    return TCCDatabase(*databasePath).authorization(service, clients);
}

// Either source is enough for a grant: a database answer of false with a platform answer of true
// still gives true. An absent database answer leaves the platform's answer alone.
bool combined(std::optional<bool> database, bool platform) { return database ? (*database || platform) : platform; }

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Text lookup and the missing list both walk it, so a kind left out here would be
// neither parsed nor reported missing.
const std::vector<SystemPermissionKind>& allSystemPermissionKinds() {
    static const std::vector<SystemPermissionKind> kinds = {SystemPermissionKind::accessibility,
                                                            SystemPermissionKind::screenRecording};
    return kinds;
}

std::string_view rawValue(SystemPermissionKind kind) {
    switch (kind) {
        case SystemPermissionKind::accessibility:
            return "accessibility";
        case SystemPermissionKind::screenRecording:
            return "screenRecording";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "";
}

// Searches through rawValue, so both directions share one spelling. The match is exact:
// "screenRecording" is found, "screenrecording" is not.
std::optional<SystemPermissionKind> systemPermissionKind(std::string_view text) {
    for (auto kind : allSystemPermissionKinds()) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

std::string permissionTitle(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? "Accessibility" : "Screenshots";
}

std::string permissionSubtitle(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? "Allows " + productName() + " to access app interfaces"
                                                       : productName() + " uses screenshots to know where to click";
}

// Differs from permissionTitle for screen recording, which reads "Screenshots" there, so the two
// are not interchangeable.
std::string permissionSystemSettingsTitle(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? "Accessibility" : "Screen & System Audio Recording";
}

std::string permissionSymbolName(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? "figure.arms.open" : "camera.viewfinder";
}

std::string permissionSettingsURL(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility
               ? "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"
               : "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
}

std::string permissionDragInstruction(SystemPermissionKind kind) {
    return "Drag " + productName() + " above to allow " + permissionTitle(kind);
}

PermissionDiagnostics PermissionDiagnostics::current(Platform& platform) {
    auto clients = PermissionSupport::currentPermissionClients(platform.workspace());
    auto databasePath = platform.permissions().systemDatabasePath();
    auto databaseAccessibility = databaseAuthorization(databasePath, TCCDatabase::Service::accessibility, clients);
    auto databaseScreenCapture = databaseAuthorization(databasePath, TCCDatabase::Service::screenCapture, clients);
    // Both platform answers are always read, after the database: the database can show a grant just
    // made in the settings before the running process sees it.
    bool trusted = platform.accessibility().isProcessTrusted();
    bool canCapture = platform.windows().canCaptureScreen();
    PermissionDiagnostics diagnostics;
    diagnostics.accessibilityGranted = combined(databaseAccessibility, trusted);
    diagnostics.screenRecordingGranted = combined(databaseScreenCapture, canCapture);
    return diagnostics;
}

// Asks the platform now and does not check whether the permission is actually missing.
std::string PermissionDiagnostics::missingReason(Platform& platform, SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? platform.accessibilityProblem() : platform.screenCaptureProblem();
}

bool PermissionDiagnostics::isGranted(SystemPermissionKind kind) const {
    return kind == SystemPermissionKind::screenRecording ? screenRecordingGranted : accessibilityGranted;
}

std::string PermissionDiagnostics::summary() const {
    auto state = [](bool granted) { return granted ? "granted" : "missing"; };
    return std::string("Permissions: accessibility=") + state(accessibilityGranted) +
           ", screenRecording=" + state(screenRecordingGranted);
}

// Keeps the order of the kind list, accessibility first; the result is empty when both are
// granted.
std::vector<SystemPermissionKind> PermissionDiagnostics::missingPermissions() const {
    std::vector<SystemPermissionKind> missing;
    for (auto kind : allSystemPermissionKinds()) {
        if (!isGranted(kind)) missing.push_back(kind);
    }
    return missing;
}

namespace PermissionSupport {

void openSystemSettings(Workspace& workspace, SystemPermissionKind kind) {
    // The result of openURL is dropped, and only an unavailable platform is swallowed; other
    // exceptions still reach the caller.
    try {
        workspace.openURL(permissionSettingsURL(kind));
    } catch (const PlatformUnavailableError&) {
        // Nothing to open on a desktop that cannot be reached; the caller is not told.
    }
}

void requestAccessibilityPrompt(Accessibility& accessibility) {
    try {
        accessibility.isProcessTrusted();
    } catch (const PlatformUnavailableError&) {
    }
}

}  // namespace PermissionSupport
}  // namespace tactory
