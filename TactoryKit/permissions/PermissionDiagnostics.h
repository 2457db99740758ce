#pragma once

// Whether the Accessibility and Screen Recording permissions are held, and the texts, symbols and
// settings links that describe each permission.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace tactory {

enum class SystemPermissionKind { accessibility, screenRecording };

// Both kinds, accessibility first.
const std::vector<SystemPermissionKind>& allSystemPermissionKinds();
// "accessibility" and "screenRecording", and back; any other text gives nothing.
std::string_view rawValue(SystemPermissionKind kind);
std::optional<SystemPermissionKind> systemPermissionKind(std::string_view rawValue);

// What the onboarding and the settings companion show for a permission. The product name in the
// texts is the display name of the running bundle.
std::string permissionTitle(SystemPermissionKind kind);
std::string permissionSubtitle(SystemPermissionKind kind);
std::string permissionSystemSettingsTitle(SystemPermissionKind kind);
std::string permissionSymbolName(SystemPermissionKind kind);
std::string permissionSettingsURL(SystemPermissionKind kind);
std::string permissionDragInstruction(SystemPermissionKind kind);

struct PermissionDiagnostics {
    bool accessibilityGranted = false;
    bool screenRecordingGranted = false;

    // Computed afresh on each call: a permission counts as granted when the platform says so or
    // when the permission database holds an allowed decision for one of this program's clients.
    static PermissionDiagnostics current(Platform& platform);
    // "Permissions: accessibility=granted|missing, screenRecording=granted|missing".
    std::string summary() const;
    std::vector<SystemPermissionKind> missingPermissions() const;
    bool isGranted(SystemPermissionKind kind) const;
    bool allGranted() const { return accessibilityGranted && screenRecordingGranted; }

    // Why a permission reads as missing, each reason with its fix; empty when nothing more is known.
    static std::string missingReason(Platform& platform, SystemPermissionKind kind);
};

namespace PermissionSupport {

// Asks the desktop to show the settings for a permission; the outcome is not reported.
void openSystemSettings(Workspace& workspace, SystemPermissionKind kind);
// Asks the desktop to prompt for the accessibility permission. The desktops this build supports
// have no such prompt, so this only re-reads the trust state.
void requestAccessibilityPrompt(Accessibility& accessibility);

}  // namespace PermissionSupport
}  // namespace tactory
