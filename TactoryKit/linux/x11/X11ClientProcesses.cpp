/*
 * Fills a list of process ids by sending one X-Resource query per window, then reading the replies
 * in the same order, so that cookie, window and result share an index.
 */
#include "X11ClientProcesses.h"

#include <xcb/res.h>

#include <cstdlib>
#include <limits>

namespace tactory {

std::vector<pid_t> x11ClientProcessIDs(xcb_connection_t* connection, const std::vector<uint32_t>& windows) {
    std::vector<pid_t> pids(windows.size(), 0);
    if (windows.empty()) return pids;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    // xcb shuts the connection down when a request uses an extension the server lacks, so nothing
    // may be sent before this check.
    if (!extension || !extension->present) return pids;

    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (uint32_t window : windows) {
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(connection, 1, &spec));
    }
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(connection, cookies[i], &error);
        // A failed query gives an error instead of a reply; its slot stays 0 and the remaining
        // cookies are still read.
        std::free(error);
        if (!reply) continue;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
            const xcb_res_client_id_value_t* id = ids.data;
            // `length` counts bytes, and the id read below takes four.
            if (!(id->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || id->length < 4) continue;
            uint32_t value = *xcb_res_client_id_value_value(id);
            // Larger values would turn negative in the signed `pid_t`.
            if (value > 0 && value <= static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) {
                pids[i] = static_cast<pid_t>(value);
            }
            break;
        }
        std::free(reply);
    }
    return pids;
}

}  // namespace tactory
