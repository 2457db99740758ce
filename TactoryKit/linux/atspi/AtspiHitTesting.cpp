#include "AtspiHitTesting.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "AtspiBus.h"
#include "AtspiFocusSearch.h"
#include "AtspiNodeFacts.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeCache.h"
#include "AtspiTreeHitTest.h"
#include "AtspiTreeReads.h"
#include "TextUtilities.h"

namespace tactory {

std::optional<AtspiRef> atspiHitTest(AtspiTreeReads& reads, AtspiToolkitQuirks& quirks, const AtspiRef& app,
                                     Point point) {
    auto windows = atspiWindowsOf(reads, app);
    std::stable_sort(windows.begin(), windows.end(), [](const AtspiNodePtr& a, const AtspiNodePtr& b) {
        return a->hasState(ATSPI_STATE_ACTIVE) && !b->hasState(ATSPI_STATE_ACTIVE);
    });
    bool relative = quirks.reportsWindowRelative(app.bus) || quirks.placedInWindow(app.bus);
    for (const auto& window : windows) {
        if (!isAtspiShowing(*window)) continue;
        auto frame = quirks.frameOf(window->ref);
        if (!frame.ok() || !frame->contains(point)) continue;
        Point query = point;
        uint32_t coordinates = 0;  // screen
        if (relative) {
            auto origin = quirks.windowOrigin(window->ref);
            if (!origin) continue;
            query = {point.x - origin->x, point.y - origin->y};
            coordinates = 1;  // window
        }
        AtspiRef current = window->ref;
        for (int depth = 0; depth < 64; ++depth) {
            AtspiReply reply = reads.bus().call(
                {current.bus, current.path, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                 {int32_t(saturatingTruncatedInt64(query.x)), int32_t(saturatingTruncatedInt64(query.y)), coordinates},
                 "(so)"});
            if (!reply.ok()) break;
            DBusReplyReader pair = reply.values().inside();
            const char* bus = pair.string();
            AtspiRef next{bus, pair.string()};
            if (next.isNull() || next == current) break;
            current = next;
        }
        // Where the toolkit's answer is a container, the tree the last read built knows what lies
        // inside it at the point.
        if (const AtspiTreeCache* tree = reads.latestTree(app.bus)) {
            auto nodeAt = [tree](const std::string& path) { return tree->find(path); };
            if (auto deeper = atspiObjectInTreeAt(nodeAt, current, query, quirks.walkedChildren(app.bus))) return deeper;
        }
        return current;
    }
    return std::nullopt;
}

std::vector<AtspiRef> atspiAppsInHitTestOrder(AtspiTreeReads& reads, AtspiToolkitQuirks& quirks,
                                              const std::vector<AtspiRef>& apps, Point point) {
    std::vector<AtspiRef> ordered;
    auto add = [&](const AtspiRef& app) {
        if (std::find(ordered.begin(), ordered.end(), app) == ordered.end()) ordered.push_back(app);
    };
    if (auto* origins = quirks.windowOrigins()) {
        for (pid_t pid : origins->processesAt(point)) {
            for (const auto& app : apps) {
                if (reads.bus().processOf(app.bus) == pid) add(app);
            }
        }
    }
    if (auto focused = atspiFocusedApp(reads)) add(*focused);
    for (const auto& app : apps) add(app);
    return ordered;
}

}  // namespace tactory
