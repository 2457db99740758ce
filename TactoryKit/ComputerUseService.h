/*
 * Declares one call per tool, with each outcome handed back as a ToolCallResult. Except for
 * listing the apps, every call takes the app as a string in its first argument, so no call relies
 * on an app chosen earlier. The object's own data sits behind a pointer, which keeps its layout
 * out of the files that include this header.
 */
#pragma once

// Carries out the nine tools against the desktop's apps. Keeps the latest snapshot of each app.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ClickMethod.h"
#include "SnapshotLimits.h"
#include "ToolCallResult.h"

namespace tactory {

// Copying is deleted and no move is declared, so share one object by reference or pointer.
class ComputerUseService {
public:
    ComputerUseService();
    ~ComputerUseService();
    ComputerUseService(const ComputerUseService&) = delete;
    ComputerUseService& operator=(const ComputerUseService&) = delete;

    ToolCallResult listApps();
    ToolCallResult getAppState(const std::string& app, const SnapshotTextLimit& textLimit,
                               const AccessibilityTreeLimits& treeLimits);
    // The element and both coordinates are separately optional, so the signature itself accepts
    // any mix of them, even none.
    ToolCallResult click(const std::string& app, const std::optional<std::string>& elementIndex, std::optional<double> x,
                         std::optional<double> y, int64_t clickCount, const std::string& mouseButton,
                         ClickMethod clickMethod);
    ToolCallResult performSecondaryAction(const std::string& app, const std::string& elementIndex,
                                          const std::string& action);
    ToolCallResult scroll(const std::string& app, const std::string& direction, const std::string& elementIndex,
                          double pages);
    ToolCallResult drag(const std::string& app, double fromX, double fromY, double toX, double toY);
    ToolCallResult typeText(const std::string& app, const std::string& text);
    ToolCallResult pressKey(const std::string& app, const std::string& key);
    ToolCallResult setValue(const std::string& app, const std::string& elementIndex, const std::string& value);

private:
    // Only declared here, so changing its fields does not force users of the header to recompile.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tactory
