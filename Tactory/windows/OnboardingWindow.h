#pragma once

// The onboarding window drawn with GTK 3 and cairo: the app's icon, a title, a short explanation,
// one card per permission ("Done" chip, "Allow" or "Restart" button, or the dashed placeholder
// while the user completes the step in the settings) and the completion line.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "PermissionOnboarding.h"
#include "TactoryWindows.h"

namespace tactory::windows {

class OnboardingWindow final : public OnboardingWindowView {
public:
    // `onAllow` gets the pressed button's frame in top-left screen points; `onClose` runs when the
    // user closes the window (not when `close` is called).
    OnboardingWindow(WindowTexts texts, std::function<void(SystemPermissionKind, std::optional<Rect>)> onAllow,
                     std::function<void()> onClose);
    ~OnboardingWindow() override;
    OnboardingWindow(const OnboardingWindow&) = delete;
    OnboardingWindow& operator=(const OnboardingWindow&) = delete;

    void showCards(const OnboardingCards& cards) override;
    void present() override;
    void close() override;

    GtkWidget* window() const { return window_; }

private:
    GtkWidget* makeCard(const WindowTexts::Permission& permission, PermissionCardState state);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);

    WindowTexts texts_;
    std::function<void(SystemPermissionKind, std::optional<Rect>)> onAllow_;
    std::function<void()> onClose_;
    GtkWidget* window_ = nullptr;
    GtkWidget* cardsContainer_ = nullptr;
    GtkWidget* completionLabel_ = nullptr;
    std::string guidanceText_;
    bool closed_ = false;
};

}  // namespace tactory::windows
