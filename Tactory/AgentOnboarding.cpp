#include "AgentOnboarding.h"

#include <exception>

namespace tactory::windows {

void AgentOnboarding::present() {
    std::exception_ptr failure;
    loop_.performOnMain([this, &failure] {
        try {
            presentOnMain();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

void AgentOnboarding::presentOnMain() {
    if (presented_) {
        presented_->bringToFront();
        return;
    }
    presented_ = presentPermissionOnboarding(platform_, [this](OnboardingEnd) {
        // Dropped once the window's own callback has returned.
        loop_.performOnMainAsync([this] { presented_.reset(); });
    });
}

}  // namespace tactory::windows
