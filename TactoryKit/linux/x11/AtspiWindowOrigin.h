#pragma once

// Where a window's content sits on the screen, from the X server. GTK 4 reports the extents of its
// accessible objects relative to its window, so they are moved by this origin to reach screen
// coordinates.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"

namespace tactory {

class AtspiWindowOrigins {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<AtspiWindowOrigins> open(const std::string& display);
    ~AtspiWindowOrigins();
    AtspiWindowOrigins(const AtspiWindowOrigins&) = delete;
    AtspiWindowOrigins& operator=(const AtspiWindowOrigins&) = delete;

    // The screen point of the top-left corner of the content of the process's window with this
    // title (any of its windows when the title is empty) whose content is `contentSize` big.
    // Client-side decorations around the content (GTK's frame extents) are skipped.
    std::optional<Point> contentOrigin(pid_t pid, const std::string& title, Size contentSize);

    // The processes whose windows contain the screen point, the frontmost first.
    std::vector<pid_t> processesAt(Point point);

    // Whether the connection broke: its answers mean nothing, and a new one must be opened.
    bool lost() const;

private:
    struct State;
    explicit AtspiWindowOrigins(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tactory
