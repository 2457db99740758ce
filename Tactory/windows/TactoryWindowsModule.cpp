// The entry point of our GTK windows module and the table it hands out.

#include <gtk/gtk.h>

#include "CompanionPanelWindow.h"
#include "OnboardingWindow.h"
#include "WindowDrawing.h"
#include "TactoryWindows.h"

namespace tactory::windows {
namespace {

bool openDisplay() {
    // Only success is remembered: after a failed attempt the flag stays false, so the next call
    // tries again.
    static bool opened = false;
    if (opened) return true;
    // The choice of backend counts only if it is made before the display is opened, so this must
    // stay ahead of gtk_init_check, which reports failure where gtk_init would end the program.
    gdk_set_allowed_backends("x11");
    opened = gtk_init_check(nullptr, nullptr);
    return opened;
}

void setDefaultIcon(const WindowTexts& texts) {
    if (texts.iconImagePath) useAppIconImage(*texts.iconImagePath);
    GdkPixbuf* icon = appIconPixbuf(256);
    if (!icon) return;
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

std::unique_ptr<OnboardingWindowView> makeOnboardingWindow(
    const WindowTexts& texts, std::function<void(SystemPermissionKind, std::optional<Rect>)> onAllow,
    std::function<void()> onClose) {
    return std::make_unique<OnboardingWindow>(texts, std::move(onAllow), std::move(onClose));
}

std::unique_ptr<CompanionPanelSurface> makeCompanionPanel(const WindowTexts& texts, std::function<void()> onBack,
                                                          std::function<Rect(const Rect&)> toTopLeft,
                                                          std::function<std::optional<std::string>()> bundleURL) {
    return std::make_unique<CompanionPanelWindow>(texts.tileTitle, std::move(onBack), std::move(toTopLeft),
                                                  std::move(bundleURL));
}

constexpr TactoryWindows table{openDisplay, setDefaultIcon, makeOnboardingWindow, makeCompanionPanel};

}  // namespace
}  // namespace tactory::windows

extern "C" __attribute__((visibility("default"))) const tactory::windows::TactoryWindows* tactoryWindows(
    uint32_t revision) {
    // With the constant at 1, a caller passing 2 gets null and must check for that before using
    // the table. The table is static, so the caller must not free it.
    return revision == tactory::windows::tactoryWindowsRevision ? &tactory::windows::table : nullptr;
}
