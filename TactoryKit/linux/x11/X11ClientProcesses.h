#pragma once

// The process behind a window that does not name it: the X server knows which client made each
// window, and the X-Resource extension tells the process id of a local client. Tk and other
// toolkits set no _NET_WM_PID, so without this their windows would belong to no app.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace tactory {

// One process id per window, in order: 0 where the server cannot tell (a remote client, a server
// without the extension, a window that is gone). All questions go out before the first answer is read.
std::vector<pid_t> x11ClientProcessIDs(xcb_connection_t* connection, const std::vector<uint32_t>& windows);

}  // namespace tactory
