#pragma once

// The main loop of the real desktop: GLib's default main context, run by the process's main thread.
// Notifications (D-Bus signals) and timers are delivered there.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Platform.h"

typedef struct _GMainLoop GMainLoop;

namespace tactory {

class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop();
    ~GLibMainLoop() override;
    GLibMainLoop(const GLibMainLoop&) = delete;
    GLibMainLoop& operator=(const GLibMainLoop&) = delete;

    void run() override;
    void quit() override;
    // The process's first thread is its main thread.
    bool isMainThread() override;
    void performOnMain(const std::function<void()>& task) override;
    void performOnMainAsync(std::function<void()> task) override;
    std::shared_ptr<void> schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void runFor(std::chrono::milliseconds slice) override;

private:
    GMainLoop* loop_;
    std::atomic<bool> quitRequested_{false};
};

}  // namespace tactory
