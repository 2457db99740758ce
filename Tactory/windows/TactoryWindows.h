#pragma once

// The interface of our GTK windows module (Contents/PlugIns/TactoryWindows.so in the bundle): the
// onboarding window and the companion panel's window, made for the program that loads the module
// when it first shows one. Only the module links GTK, so the commands that show no window do not
// pay for loading it.
//
// The module's one C entry point hands out a table of the calls below. The module uses nothing of
// the program's code: what the windows say about the bundle and the permissions comes in as texts,
// and everything else is the onboarding layer's interfaces and value types, shared as headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CompanionPanel.h"
#include "PermissionOnboarding.h"

namespace tactory::windows {

// The texts of our windows that come from the running bundle and the permissions.
struct WindowTexts {
    struct Permission {
        SystemPermissionKind kind;
        std::string title;
        std::string subtitle;
    };
    std::string appName;                  // the bundle's display name
    std::vector<Permission> permissions;  // one card each, in this order
    std::string tileTitle;                // the drag tile's name for the located bundle
    // The bundle's own app icon image (Contents/Resources/CorvaneComputerUse.png); absent, or not
    // loadable, the icon is drawn.
    std::optional<std::string> iconImagePath;
};

struct TactoryWindows {
    // Opens the X display for GTK; false when DISPLAY is not set or the display cannot be opened.
    bool (*openDisplay)();
    // Makes the app's icon (`texts.iconImagePath`, else the drawn one) the icon of the windows.
    void (*setDefaultIcon)(const WindowTexts& texts);
    // `onAllow` gets the pressed button's frame in top-left screen points; `onClose` runs when the
    // user closes the window (not when the view's `close` is called).
    std::unique_ptr<OnboardingWindowView> (*makeOnboardingWindow)(
        const WindowTexts& texts, std::function<void(SystemPermissionKind, std::optional<Rect>)> onAllow,
        std::function<void()> onClose);
    // `toTopLeft` turns the controller's bottom-left frames into the X server's top-left points;
    // `bundleURL` finds the app bundle the tile's drag carries.
    std::unique_ptr<CompanionPanelSurface> (*makeCompanionPanel)(
        const WindowTexts& texts, std::function<void()> onBack, std::function<Rect(const Rect&)> toTopLeft,
        std::function<std::optional<std::string>()> bundleURL);
};

// The revision of the table above; a module built for another one gives no table. The program and
// the module ship together, so this only catches a module left over from another build.
inline constexpr uint32_t tactoryWindowsRevision = 2;

// The name of the entry point, `const TactoryWindows* tactoryWindows(uint32_t revision)`.
inline constexpr char tactoryWindowsEntryName[] = "tactoryWindows";
using TactoryWindowsEntry = const TactoryWindows* (*)(uint32_t revision);

}  // namespace tactory::windows
