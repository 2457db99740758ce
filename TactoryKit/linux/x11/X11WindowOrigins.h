#pragma once

// Where a window's content sits on the screen, from the X server: the X11 window system's answer to
// the AT-SPI client's window-relative toolkits (WindowOrigins.h).

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "WindowOrigins.h"

namespace tactory {

class X11WindowOrigins final : public WindowOrigins {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<X11WindowOrigins> open(const std::string& display);
    ~X11WindowOrigins() override;
    X11WindowOrigins(const X11WindowOrigins&) = delete;
    X11WindowOrigins& operator=(const X11WindowOrigins&) = delete;

    std::optional<Point> contentOrigin(pid_t pid, const std::string& title, Size contentSize) override;
    std::vector<pid_t> processesAt(Point point) override;
    bool lost() const override;

private:
    struct State;
    explicit X11WindowOrigins(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tactory
