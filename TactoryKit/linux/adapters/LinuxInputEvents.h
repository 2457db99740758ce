#pragma once

// Input on the real desktop, by route:
// - addressed to one app (the background route): X11 toolkits drop synthetic X events except Qt's
//   keys, so an event becomes its effect through the app's accessible objects (LinuxAppEvents), and
//   Qt apps get their keys with XSendEvent to their window. An event that neither can carry answers
//   "not delivered" with the reason; the pointer, the keyboard focus, the active window and the
//   selections are never touched. The table per toolkit and event is in docs/atspi-mapping.md. On
//   Wayland no app takes synthetic events in the background, Qt's keys included: only the
//   accessible way is there.
// - global: XTest, the real pointer and keyboard acting on whatever is under the pointer or has
//   focus. The logic takes it only when the user allows it, after activating the target window; the
//   pointer is put back where it was a moment after the last button is released or a scroll is
//   done (at once, the app would see the pointer leave before it handled the release).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <unordered_map>

#include "Geometry.h"
#include "Platform.h"
#include "X11Connection.h"

typedef struct _XDisplay Display;

namespace tactory {

class LinuxAppEvents;
struct LinuxSession;
class WindowSystem;

// The X keysym of a virtual key code of the key map (US layout positions); absent when unknown.
std::optional<unsigned long> keysymForKeyCode(uint16_t keyCode);
// Whether the key code is a modifier key (Shift, Control, Option, Command, Function).
bool isModifierKeyCode(uint16_t keyCode);

class LinuxInputEvents final : public InputEvents {
public:
    // Without `appEvents` and `windows`, events addressed to one app are all not delivered.
    LinuxInputEvents(const LinuxSession& session, LinuxAppEvents* appEvents = nullptr, WindowSystem* windows = nullptr);
    ~LinuxInputEvents() override;
    LinuxInputEvents(const LinuxInputEvents&) = delete;
    LinuxInputEvents& operator=(const LinuxInputEvents&) = delete;

    PostResult postMouse(const MouseEvent& event, const EventTarget& target) override;
    PostResult postKey(const KeyEvent& event, const EventTarget& target) override;
    PostResult postScroll(const ScrollEvent& event, const EventTarget& target) override;

private:
    PostResult openDisplay();
    PostResult globalRoute();
    // The route's result once the events are flushed: failed when the connection broke meanwhile.
    PostResult flushed(const PostResult& route);
    bool pressKeysym(unsigned long keysym, bool down);
    void pressModifiers(uint64_t flags, bool down);
    void rememberPointer();
    // Puts the pointer back `pointerSettleTime` after the gesture ended, unless another one began.
    void schedulePointerRestore();
    void restoreWhenSettled();

    PostResult mouseToApp(const MouseEvent& event, pid_t pid);
    PostResult keyToApp(const KeyEvent& event, pid_t pid);
    PostResult keyToQtApp(const KeyEvent& event, pid_t pid);
    std::optional<unsigned long> keyWindowOf(pid_t pid);
    std::string toolkitName(pid_t pid);
    // Why an event addressed to one app was not delivered, in the terms of this window system.
    PostResult notDeliveredHere(const std::string& toolkit, const char* kind, const std::string& reason);

    X11Connection connection_;
    LinuxAppEvents* appEvents_;
    WindowSystem* windows_;
    bool wayland_ = false;  // a Wayland session: no app gets synthetic events in the background
    Display* display_ = nullptr;
    uint64_t generation_ = 0;  // the connection `hasXTest_` was asked on
    bool hasXTest_ = false;

    // The global route: where the pointer was before the first event of a gesture, and when it goes
    // back there.
    std::optional<Point> savedPointer_;
    int buttonsHeld_ = 0;
    std::optional<std::chrono::steady_clock::time_point> restoreAt_;
    std::condition_variable restoreChanged_;
    bool stopping_ = false;
    std::thread restorer_;
    // The background route: the click under way (set by its move, taken by its release), and whether
    // the last key press of each app was delivered, which its release follows.
    struct PendingClick {
        pid_t pid = 0;
        Point point;
    };
    std::optional<PendingClick> pendingClick_;
    std::unordered_map<pid_t, bool> keyDownDelivered_;
    std::unordered_map<pid_t, bool> escapedMenu_;  // an Escape press that closed a menu this process opened
    // Whether the last shortcut of each Qt app in the background was performed as a bound action,
    // so that its release is not sent.
    std::unordered_map<pid_t, bool> qtShortcutPerformed_;
    std::mutex mutex_;

public:
    // How long after a gesture the pointer goes back.
    static constexpr std::chrono::milliseconds pointerSettleTime{250};
};

}  // namespace tactory
