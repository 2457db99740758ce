#pragma once

// The diagnostic lines of the action tools on standard error, "[tactory] " first, written only
// when the settings of the work at hand ask for them (TACTORY_DEBUG_INPUT_FALLBACKS).

#include <string>

#include "AccessibilitySnapshot.h"
#include "TactorySettings.h"

namespace tactory {

class InputFallbackDiagnostics {
public:
    enum class Lines { off, on };

    explicit InputFallbackDiagnostics(Lines lines = Lines::off) : lines_(lines) {}
    // The lines the settings ask for.
    static InputFallbackDiagnostics of(const TactorySettings& settings) {
        return InputFallbackDiagnostics(settings.inputFallbackDebugLines ? Lines::on : Lines::off);
    }

    bool enabled() const { return lines_ == Lines::on; }
    // "[tactory] click decision <text>".
    void clickDecision(const std::string& text) const;
    // "[tactory] global pointer fallback tool=<tool> app=<identifier or name> target=<target>".
    void globalPointerFallback(const std::string& tool, const std::string& targetDescription,
                               const AppSnapshot& snapshot) const;

private:
    Lines lines_;
};

}  // namespace tactory
