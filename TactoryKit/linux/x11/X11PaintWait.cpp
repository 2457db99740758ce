#include "X11PaintWait.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <optional>

namespace tactory {
namespace {

// The paint is whole once no damage has come for this long after the first.
constexpr std::chrono::milliseconds quietAfterPaint{40};

}  // namespace

X11PaintWait::X11PaintWait(Display* display) : display_(display) {
    int errorBase = 0;
    available_ = display_ && XDamageQueryExtension(display_, &eventBase_, &errorBase);
}

void X11PaintWait::awaitOwnPixels(Window frame, Window client, XRectangle inFrame, std::chrono::milliseconds limit) {
    if (!available_ || !painted_.insert(frame).second) return;
    using Clock = std::chrono::steady_clock;
    // Every painted rectangle is reported, so that the painted area can be told whole.
    Damage damage = XDamageCreate(display_, frame, XDamageReportRawRectangles);
    Region painted = XCreateRegion();
    // Exposes the whole client window: the app repaints it; a window without a background (as the
    // toolkits' are) is not cleared on screen first.
    unsigned long exposeSerial = NextRequest(display_);
    XClearArea(display_, client, 0, 0, 0, 0, True);
    XFlush(display_);
    auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> lastPaint;
    while (true) {
        XEvent event;
        // Only damage events are taken from the queue; whatever else arrives stays for its reader.
        while (XCheckTypedEvent(display_, eventBase_ + XDamageNotify, &event)) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (notify.damage != damage) continue;
            // Damage the server reports before it has sent the expose (the first contents of the
            // fresh pixmap, a copy of the screen) is not the app's paint.
            if (notify.serial < exposeSerial) continue;
            XRectangle area = notify.area;
            XUnionRectWithRegion(&area, painted, painted);
            lastPaint = Clock::now();
        }
        bool whole = XRectInRegion(painted, inFrame.x, inFrame.y, inFrame.width, inFrame.height) == RectangleIn;
        auto now = Clock::now();
        if (whole || now >= deadline || (lastPaint && now - *lastPaint >= quietAfterPaint)) break;
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&descriptor, 1, 5);
    }
    XDestroyRegion(painted);
    XDamageDestroy(display_, damage);
    XSync(display_, False);
    XEvent late;
    while (XCheckTypedEvent(display_, eventBase_ + XDamageNotify, &late)) {
    }
}

}  // namespace tactory
