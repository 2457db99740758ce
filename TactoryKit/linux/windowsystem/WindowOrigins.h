#pragma once

// Where a window's content sits on the screen, as the window system knows it. GTK 4 reports the
// extents of its accessible objects relative to its window, so the AT-SPI client moves them by this
// origin to reach screen coordinates, and asks which processes' windows lie under a point to order
// its hit tests. The X11 window system answers from the X server (X11WindowOrigins); on Wayland every
// toolkit's extents count from its window, whose place the compositor's window list gives.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"

namespace tactory {

class WindowOrigins {
public:
    virtual ~WindowOrigins() = default;

    // The screen point of the top-left corner of the content of the process's window with this
    // title (any of its windows when the title is empty) whose content is `contentSize` big.
    // Client-side decorations around the content (GTK's frame extents) are skipped.
    virtual std::optional<Point> contentOrigin(pid_t pid, const std::string& title, Size contentSize) = 0;

    // The processes whose windows contain the screen point, the frontmost first.
    virtual std::vector<pid_t> processesAt(Point point) = 0;

    // Whether every accessible extent of the process's windows counts from its window (a native
    // Wayland app of any toolkit), not GTK 4's alone.
    virtual bool extentsRelativeToWindow(pid_t /*pid*/) { return false; }

    // Whether the connection broke: its answers mean nothing, and a new one must be opened.
    virtual bool lost() const = 0;
};

// Opens a new connection for the lookups; null when the window system cannot be reached.
using WindowOriginsOpener = std::function<std::unique_ptr<WindowOrigins>()>;

}  // namespace tactory
