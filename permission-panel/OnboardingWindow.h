#pragma once

// The onboarding window: the host's icon, a title, a short explanation and one card per
// permission. A card offers "Allow" until its permission reads granted and shows "Done ✓" then.
// Allow opens the settings for that permission and brings up the docked panel.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "AccessoryPanel.h"
#include "GrantStatus.h"
#include "PanelOptions.h"

namespace corvane {

struct PermissionCard {
    GtkWidget* actionButton = nullptr;
    GtkWidget* doneLabel = nullptr;
    bool granted = false;
    void setGranted(bool value);
};

class OnboardingController {
public:
    OnboardingController(Options options, std::function<void()> onClose);
    ~OnboardingController();
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    void handleAllow(const std::string& pane);
    void openPrivacyPane(const std::string& pane);
    void startStatusWatch();
    void refreshStatus();

    GtkWidget* window() const { return window_; }
    AccessoryPanelController* accessory() const { return accessory_.get(); }

private:
    void makeContent();
    GtkWidget* makeCard(PermissionCard& card, const char* symbol, const char* title, const char* subtitle,
                        const char* pane);
    void bringWindowToFront();

    Options options_;
    std::function<void()> onClose_;
    GtkWidget* window_ = nullptr;
    PermissionCard accessibilityCard_;
    PermissionCard screenCard_;
    std::unique_ptr<AccessoryPanelController> accessory_;
    guint statusTimer_ = 0;
    GrantStatus status_;
};

}  // namespace corvane
