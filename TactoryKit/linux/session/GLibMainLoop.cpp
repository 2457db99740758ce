/*
 * Runs callbacks on GLib's default main context and lets other threads hand work to it. Posted
 * tasks and timers both become one-shot GLib sources that own a heap copy of the callable, freed
 * by GLib together with the source. The blocking variant builds on the posting one, and runFor
 * iterates the same context for a limited time without the loop object.
 */
#include "GLibMainLoop.h"

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace tactory {
namespace {

struct Task {
    std::function<void()> work;
};

// Exceptions have to stop here, because they must not unwind through GLib's C frames.
// G_SOURCE_REMOVE makes the source fire only once.
gboolean runTaskOnce(gpointer data) {
    auto* task = static_cast<Task*>(data);
    try {
        task->work();
    } catch (...) {
        // A task posted to the loop has nobody to report to; the loop keeps running.
    }
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

// A timer that stops when its token is destroyed.
struct TimerToken {
    explicit TimerToken(GSource* timer) : source(timer) {}
    TimerToken(const TimerToken&) = delete;
    TimerToken& operator=(const TimerToken&) = delete;
    GSource* source;
    // Dropping the reference alone would leave the timer attached and firing; destroying detaches
    // it and frees its task. For a timer that has already fired, destroying again has no effect.
    ~TimerToken() {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

// Without the upper bound, 4294967296 ms would wrap to 0 and fire at once.
guint clampedMilliseconds(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return 0;
    if (delay.count() > G_MAXUINT) return G_MAXUINT;
    return static_cast<guint>(delay.count());
}

}  // namespace

GLibMainLoop::GLibMainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GLibMainLoop::~GLibMainLoop() { g_main_loop_unref(loop_); }

void GLibMainLoop::run() {
    // Takes an early quit and clears it in one step, so it ends one run only.
    if (quitRequested_.exchange(false)) return;
    g_main_loop_run(loop_);
    // A repeated quit while the loop is winding down finds it no longer running and sets the flag;
    // left set, it would end the next run.
    quitRequested_.store(false);
}

void GLibMainLoop::quit() {
    // A quit that comes before the loop runs still ends the next run at once.
    if (!g_main_loop_is_running(loop_)) quitRequested_.store(true);
    g_main_loop_quit(loop_);
}

// On Linux the first thread's id equals the process id.
bool GLibMainLoop::isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Runs the task directly on the main thread, where waiting for the loop would block the very
// thread that has to run it. From other threads it blocks without a time limit until the default
// context is iterated, and rethrows the task's exception in the caller.
void GLibMainLoop::performOnMain(const std::function<void()>& task) {
    if (isMainThread()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    // Capturing by reference works because this frame waits until the task has finished.
    performOnMainAsync([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // Notifying under the lock keeps the waiter from returning and destroying the condition
        // variable while it is still in use.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (failure) std::rethrow_exception(failure);
}

void GLibMainLoop::performOnMainAsync(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where steady default-priority events could hold the
    // task back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskOnce, new Task{std::move(task)}, deleteTask);
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference once the source is attached.
    g_source_unref(source);
}

// The caller must keep the returned token: releasing it before the delay is over cancels the task.
std::shared_ptr<void> GLibMainLoop::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    GSource* source = g_timeout_source_new(clampedMilliseconds(delay));
    g_source_set_callback(source, runTaskOnce, new Task{std::move(task)}, deleteTask);
    g_source_attach(source, g_main_context_default());
    return std::make_shared<TimerToken>(source);
}

void GLibMainLoop::runFor(std::chrono::milliseconds slice) {
    GMainContext* context = g_main_context_default();
    // Main-loop work runs on the main thread only; elsewhere, and while another thread runs the
    // loop, the slice just passes.
    if (!isMainThread() || !g_main_context_acquire(context)) {
        g_usleep(static_cast<gulong>(std::max<int64_t>(0, slice.count())) * 1000);
        return;
    }
    // Microseconds: a slice of 250 ms ends 250000 later. With zero or less the loop below does not
    // iterate at all.
    gint64 deadline = g_get_monotonic_time() + std::max<int64_t>(0, slice.count()) * 1000;
    bool expired = false;
    // The blocking iteration wakes only for a ready source, so this timer is what ends the wait
    // when nothing else happens.
    GSource* timer = g_timeout_source_new(clampedMilliseconds(slice));
    g_source_set_callback(
        timer, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context);
    while (!expired && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
    // The loop can also end by the deadline with the timer still pending; it must go before
    // `expired` leaves the stack.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_release(context);
}

}  // namespace tactory
