#pragma once

// Connections to an X display that outlive their server. Left alone, Xlib ends the whole process
// when a connection breaks (the X server ended, its socket closed); every connection the backend
// opens goes through here instead, so that a broken one is only marked lost: its requests fail from
// then on, and what they answer means nothing. The owner closes it and opens a new one when the
// display is back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace tactory {

// Opens the named display (Xlib's default when empty); nullptr when it does not open.
Display* openX11Connection(const std::string& name);
// Whether the connection broke since it was opened.
bool x11ConnectionLost(Display* display);
// Closes a connection, lost or not, and forgets what was recorded of it.
void closeX11Connection(Display* display);

// What a call that needed the display answers once its connection broke.
std::string x11ConnectionLostProblem(const std::string& displayName);
// What a call answers when the display cannot be opened (again).
std::string x11ConnectionRefusedProblem(const std::string& displayName);

// One long-lived connection to one display, opened on first use and opened again on the first use
// after it broke. Not locked: its owner serialises the calls.
class X11Connection {
public:
    // Without a display name every use answers `missingProblem`. `beforeClose` lets the owner free
    // what it made on a connection while that connection is still open.
    X11Connection(std::optional<std::string> displayName, std::string missingProblem,
                  std::function<void()> beforeClose = {});
    ~X11Connection();
    // Closes the connection now; the next `get` opens a new one.
    void close();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The open connection (a new one when the last one broke); nullptr when there is none, with
    // `problem()` saying why.
    Display* get();
    // Like `get`, but a missing connection throws PlatformUnavailableError with the problem.
    Display* require();
    // Throws PlatformUnavailableError when the connection broke during the work since `get`.
    void requireAlive() const;
    bool lost() const;
    std::string problem() const;
    // Counts the connections opened, so that state made on an earlier one is made again.
    uint64_t generation() const { return generation_; }
    const std::optional<std::string>& displayName() const { return displayName_; }

private:
    std::optional<std::string> displayName_;
    std::string missingProblem_;
    std::function<void()> beforeClose_;
    Display* display_ = nullptr;
    std::string problem_;
    uint64_t generation_ = 0;
};

}  // namespace tactory
