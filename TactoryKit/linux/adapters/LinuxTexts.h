#pragma once

// The messages of the Linux desktop: accessibility failures as AT-SPI answers them, missing
// windows as the window manager and the accessibility bus see them.

#include "PlatformTexts.h"

namespace tactory {

class LinuxTexts final : public PlatformTexts {
public:
    std::string accessibilityCallFailed(AccessibilityCall call, std::string_view name, AXError error) const override;
    std::string windowUnavailable(const WindowProblemReport& report) const override;
    std::string noAccessibilityTreeNote(const std::string& appName) const override;
    std::string drivenAppsPhrase() const override;
    std::string scriptingToAvoid() const override;
    std::string skyClickDescription() const override;
    std::string pointerOnlyDragSessions() const override;
    std::string agentBundleNotFound() const override;
};

// "AXSelectedChildren" as "selected children", "AXScrollDownByPage" as "scroll down by page": the
// logic's vocabulary in plain words.
std::string plainAccessibilityWords(std::string_view name);

}  // namespace tactory
