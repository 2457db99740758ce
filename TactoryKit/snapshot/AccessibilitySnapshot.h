#pragma once

// The system's picture of one app at one moment: the chosen window, its bounds and screenshot, the
// numbered lines of its accessibility tree and, for every number, the element behind it.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SnapshotLimits.h"
#include "AccessibilityValue.h"
#include "Geometry.h"
#include "Platform.h"
#include "RunningAppDescriptor.h"

namespace tactory {

enum class SnapshotTextStyle { fullState, actionResult };
enum class SnapshotMode { accessibility, fixture };
enum class SnapshotRecoveryPolicy { allowWindowRecovery, skipWindowRecovery };
// Whether a snapshot carries the window's picture: commands that print only the state text skip
// the capture and the encoding. The text is the same either way.
enum class SnapshotPicture { screenshot, none };

// One numbered line of a snapshot. Immutable after creation.
struct ElementRecord {
    int64_t index = 0;
    std::optional<std::string> identifier;
    std::optional<AXElement> element;
    std::optional<Rect> localFrame;  // relative to the top-left corner of the snapshot's window
    std::optional<std::string> role;
    std::vector<std::string> rawActions;
    std::vector<std::string> prettyActions;
    bool isSyntheticText = false;
};

struct AppSnapshot {
    RunningAppDescriptor app;
    std::optional<std::string> windowTitle;
    std::optional<Rect> windowBounds;  // global top-left screen points
    std::optional<uint32_t> targetWindowID;
    std::optional<int64_t> targetWindowLayer;
    std::optional<std::vector<uint8_t>> screenshotPNGData;
    // What the screenshot could not show of the window (its window system captures only what is on
    // screen, and something covers part of it); absent when it shows the window whole.
    std::optional<std::string> screenshotNote;
    SnapshotMode mode = SnapshotMode::accessibility;
    std::vector<std::string> treeLines;
    std::optional<std::string> focusedSummary;
    std::optional<AXElement> focusedElement;
    std::optional<std::string> selectedText;
    std::map<int64_t, std::shared_ptr<const ElementRecord>> elements;
    // What the tree read left out or could not read, one sentence each; shown after the tree.
    std::vector<std::string> notes;

    // The text of get_app_state and of the snapshot command; both styles give the same text.
    std::string renderedText(SnapshotTextStyle style = SnapshotTextStyle::fullState) const;
};

// Display form of a text read from an element: line feeds become a visible backslash-n, white space
// is trimmed from both ends, and the text is cut to the limit's count of user-perceived characters
// followed by "...".
std::string cleanedDisplayText(std::string_view text, const SnapshotTextLimit& limit);

}  // namespace tactory
