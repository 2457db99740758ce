#pragma once

// The windows of sway's tree (its IPC get_tree reply) and its outputs (get_outputs), read into the
// window system's terms. Every value is read defensively: a missing or mistyped field leaves its
// default, never an exception.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Geometry.h"
#include "Platform.h"

namespace tactory {

struct SwayWindow {
    uint32_t id = 0;  // sway's container id
    pid_t pid = 0;
    std::string appID;  // the Wayland app id, or the X11 class for an Xwayland window
    std::string title;
    Rect content;  // the window's content (its xdg geometry) in global coordinates
    bool focused = false;
    bool visible = false;
    bool floating = false;
    bool xwayland = false;  // an X11 window: its accessible extents are global already
};

// Every window of the tree, front to back: the visible before the hidden, floating above tiled
// (the last floating one on top), the focused window first among its peers.
std::vector<SwayWindow> swayWindows(const nlohmann::json& tree);

// Every active output.
std::vector<DisplayInfo> swayOutputs(const nlohmann::json& outputs);

}  // namespace tactory
