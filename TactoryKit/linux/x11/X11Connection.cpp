#include "X11Connection.h"

#include <X11/Xlib.h>

#include <mutex>
#include <unordered_set>

#include "Platform.h"
#include "X11ErrorTrap.h"

namespace tactory {
namespace {

// The connections opened here, and those of them that broke. The handlers run inside Xlib on the
// thread whose request found the break; the mutex is never held across an Xlib call.
std::mutex tableMutex;
std::unordered_set<Display*>& ownConnections() {
    static auto* table = new std::unordered_set<Display*>();
    return *table;
}
std::unordered_set<Display*>& lostConnections() {
    static auto* table = new std::unordered_set<Display*>();
    return *table;
}
XIOErrorHandler previousHandler = nullptr;
std::once_flag installed;
// A break found while XOpenDisplay itself still runs belongs to the connection being opened.
thread_local bool opening = false;

bool markLost(Display* display) {
    std::lock_guard lock(tableMutex);
    if (!opening && !ownConnections().count(display)) return false;
    lostConnections().insert(display);
    return true;
}

// Process-wide: Xlib calls it first when any connection breaks. Connections of other code (a
// toolkit's) keep the handler they had.
int recordBreak(Display* display) {
    if (markLost(display) || !previousHandler) return 0;
    return previousHandler(display);
}

// Per connection: Xlib calls it after the process-wide handler, and ends the process unless it
// returns. Returning leaves the connection marked broken, its requests failing at once.
void returnFromBreak(Display* display, void*) { markLost(display); }

}  // namespace

Display* openX11Connection(const std::string& name) {
    std::call_once(installed, [] { previousHandler = XSetIOErrorHandler(recordBreak); });
    opening = true;
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    opening = false;
    if (!display) return nullptr;
    XSetIOErrorExitHandler(display, returnFromBreak, nullptr);
    std::lock_guard lock(tableMutex);
    ownConnections().insert(display);
    return display;
}

bool x11ConnectionLost(Display* display) {
    std::lock_guard lock(tableMutex);
    return lostConnections().count(display) != 0;
}

void closeX11Connection(Display* display) {
    if (!display) return;
    forgetX11Errors(display);
    XCloseDisplay(display);
    std::lock_guard lock(tableMutex);
    ownConnections().erase(display);
    lostConnections().erase(display);
}

std::string x11ConnectionLostProblem(const std::string& displayName) {
    return "The connection to the X11 display \"" + displayName +
           "\" was lost: its X server ended or closed the connection. Start the X server of \"" + displayName +
           "\" again, or set DISPLAY to a running one; Tactory connects again on the next call.";
}

std::string x11ConnectionRefusedProblem(const std::string& displayName) {
    return "The X11 display \"" + displayName +
           "\" cannot be opened: the X server does not accept connections. Check that the X server runs and that "
           "XAUTHORITY lets this user connect; Tactory tries again on the next call.";
}

X11Connection::X11Connection(std::optional<std::string> displayName, std::string missingProblem,
                             std::function<void()> beforeClose)
    : displayName_(std::move(displayName)), missingProblem_(std::move(missingProblem)),
      beforeClose_(std::move(beforeClose)) {}

X11Connection::~X11Connection() { close(); }

void X11Connection::close() {
    if (!display_) return;
    if (beforeClose_) beforeClose_();
    closeX11Connection(display_);
    display_ = nullptr;
}

Display* X11Connection::get() {
    if (!displayName_) {
        problem_ = missingProblem_;
        return nullptr;
    }
    if (display_ && !x11ConnectionLost(display_)) return display_;
    close();
    display_ = openX11Connection(*displayName_);
    if (!display_) {
        problem_ = x11ConnectionRefusedProblem(*displayName_);
        return nullptr;
    }
    problem_.clear();
    ++generation_;
    return display_;
}

Display* X11Connection::require() {
    Display* display = get();
    if (!display) throw PlatformUnavailableError(problem_);
    return display;
}

bool X11Connection::lost() const { return display_ && x11ConnectionLost(display_); }

void X11Connection::requireAlive() const {
    if (lost()) throw PlatformUnavailableError(x11ConnectionLostProblem(*displayName_));
}

std::string X11Connection::problem() const {
    if (lost()) return x11ConnectionLostProblem(*displayName_);
    return problem_;
}

}  // namespace tactory
