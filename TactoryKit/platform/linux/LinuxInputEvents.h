#pragma once

// Input on the real desktop. Events addressed to one app are not delivered on X11 (toolkits ignore
// synthetic events sent to their windows), so that route answers "unsupported" and the logic
// falls back to accessibility actions. The global route goes through XTest: the real pointer and
// keyboard, acting on the focused window.

#include <mutex>
#include <optional>

#include "Platform.h"
#include "X11Connection.h"

typedef struct _XDisplay Display;

namespace tactory {

struct LinuxSession;

// The X keysym of a virtual key code of the key map (US layout positions); absent when unknown.
std::optional<unsigned long> keysymForKeyCode(uint16_t keyCode);

class LinuxInputEvents final : public InputEvents {
public:
    explicit LinuxInputEvents(const LinuxSession& session);
    ~LinuxInputEvents() override;
    LinuxInputEvents(const LinuxInputEvents&) = delete;
    LinuxInputEvents& operator=(const LinuxInputEvents&) = delete;

    PostResult postMouse(const MouseEvent& event, const EventTarget& target) override;
    PostResult postKey(const KeyEvent& event, const EventTarget& target) override;
    PostResult postScroll(const ScrollEvent& event, const EventTarget& target) override;

private:
    PostResult globalRoute(const EventTarget& target);
    // The route's result once the events are flushed: failed when the connection broke meanwhile.
    PostResult flushed(const PostResult& route);
    bool pressKeysym(unsigned long keysym, bool down);
    void pressModifiers(uint64_t flags, bool down);

    X11Connection connection_;
    Display* display_ = nullptr;
    uint64_t generation_ = 0;  // the connection `hasXTest_` was asked on
    bool hasXTest_ = false;
    std::mutex mutex_;
};

}  // namespace tactory
