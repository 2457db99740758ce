#include "X11ErrorTrap.h"

#include <mutex>
#include <unordered_map>

#include <X11/Xlib.h>

namespace tactory {
namespace {

// The last error code of each tracked connection (0: none). The handler runs inside Xlib on the
// thread that syncs; the mutex is never held across an Xlib call, so it cannot deadlock with Xlib's
// own display lock.
std::mutex slotsMutex;
std::unordered_map<Display*, int>& slots() {
    static auto* table = new std::unordered_map<Display*, int>();
    return *table;
}

XErrorHandler previousHandler = nullptr;
XErrorHandler defaultHandler = nullptr;
std::once_flag installed;

int recordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(slotsMutex);
        auto slot = slots().find(display);
        if (slot != slots().end()) {
            slot->second = event->error_code;
            return 0;
        }
    }
    // Errors of connections opened by other code go to whoever handled them before, unless that is
    // Xlib's default handler, which would end the whole process over one stale window.
    if (previousHandler && previousHandler != recordError && previousHandler != defaultHandler) {
        return previousHandler(display, event);
    }
    return 0;
}

void installOnce() {
    std::call_once(installed, [] {
        // Installing no handler installs Xlib's default one, which tells which that is.
        previousHandler = XSetErrorHandler(nullptr);
        defaultHandler = XSetErrorHandler(recordError);
    });
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    installOnce();
    // Errors of requests made before the trap belong to no one who asks; they are flushed first.
    XSync(display_, False);
    std::lock_guard lock(slotsMutex);
    slots()[display_] = 0;
}

X11ErrorTrap::~X11ErrorTrap() { XSync(display_, False); }

bool X11ErrorTrap::failed() {
    XSync(display_, False);
    std::lock_guard lock(slotsMutex);
    int& code = slots()[display_];
    bool failed = code != 0;
    code = 0;
    return failed;
}

void forgetX11Errors(Display* display) {
    std::lock_guard lock(slotsMutex);
    slots().erase(display);
}

}  // namespace tactory
