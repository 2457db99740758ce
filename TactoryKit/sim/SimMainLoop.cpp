// The main loop, the virtual clock and the notifications of the simulated desktop.
//
// The clock never waits: `sleep` moves simulated time forward. Timers fire on that time when the
// loop serves (in `run` and `runFor`; `runFor` also moves simulated time forward by its slice, and
// an idle `run` moves it on to the next timer).
// `performOnMain` runs inline on the main thread, and also when no thread runs the loop, so that a
// caller can never wait for a loop that nobody serves.

#include <algorithm>
#include <future>

#include "SimServices.h"

namespace tactory::sim {
namespace {

// A token that runs its action when the last holder lets go of it.
struct ReleaseToken {
    std::function<void()> onRelease;
    ~ReleaseToken() {
        if (onRelease) onRelease();
    }
};

// Milliseconds as nanoseconds, saturating instead of overflowing (a century is plenty).
int64_t saturatedNanoseconds(std::chrono::milliseconds duration) {
    constexpr int64_t limit = int64_t{100} * 365 * 24 * 3600 * 1000;
    return std::clamp<int64_t>(duration.count(), 0, limit) * 1000000;
}

std::shared_ptr<void> releaseToken(std::function<void()> onRelease) {
    auto token = std::make_shared<ReleaseToken>();
    token->onRelease = std::move(onRelease);
    return token;
}

}  // namespace

// ---- clock

Clock::TimePoint SimClock::now() { return TimePoint(std::chrono::nanoseconds(desktop_.clockNanoseconds.load())); }

void SimClock::sleep(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    int64_t current = desktop_.clockNanoseconds.load();
    int64_t next;
    do {
        next = current > INT64_MAX - duration.count() ? INT64_MAX : current + duration.count();
    } while (!desktop_.clockNanoseconds.compare_exchange_weak(current, next));
}

double SimClock::wallSecondsSince1970() { return desktop_.wallClockStart + desktop_.virtualSeconds(); }

// ---- main loop

bool SimMainLoop::serve() {
    bool ranAny = false;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else {
                int64_t now = desktop_.clockNanoseconds.load();
                auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                    return a.dueNanoseconds != b.dueNanoseconds ? a.dueNanoseconds < b.dueNanoseconds : a.order < b.order;
                });
                if (due == timers_.end() || due->dueNanoseconds > now) return ranAny;
                auto cancelled = due->cancelled;
                task = std::move(due->task);
                timers_.erase(due);
                if (cancelled->load()) continue;
            }
        }
        task();
        ranAny = true;
    }
}

void SimMainLoop::run() {
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
        running_ = true;  // a quit asked for before the loop started ends it at once
    }
    for (;;) {
        serve();
        std::unique_lock lock(mutex_);
        if (quitRequested_) break;
        auto nextTimer = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            bool aLive = !a.cancelled->load(), bLive = !b.cancelled->load();
            if (aLive != bLive) return aLive;
            return a.dueNanoseconds < b.dueNanoseconds;
        });
        bool timerPending = nextTimer != timers_.end() && !nextTimer->cancelled->load();
        int64_t due = timerPending ? nextTimer->dueNanoseconds : 0;
        // An idle loop with a timer pending lets simulated time run on to it, one firing per
        // millisecond at most, so a waiter on a timer never hangs and an endless timer never spins.
        auto wait = timerPending ? std::chrono::milliseconds(1) : std::chrono::milliseconds(10);
        if (wake_.wait_for(lock, wait, [this] { return quitRequested_ || !tasks_.empty(); })) {
            if (quitRequested_) break;
            continue;
        }
        if (timerPending) {
            int64_t now = desktop_.clockNanoseconds.load();
            if (due > now) SimClock(desktop_).sleep(std::chrono::nanoseconds(due - now));
        }
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    quitRequested_ = false;
}

void SimMainLoop::quit() {
    std::lock_guard lock(mutex_);
    quitRequested_ = true;
    wake_.notify_all();
}

bool SimMainLoop::isMainThread() {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

void SimMainLoop::performOnMain(const std::function<void()>& task) {
    std::packaged_task<void()> job(task);
    auto done = job.get_future();
    {
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() == mainThread_ || !running_) {
            job = std::packaged_task<void()>();
            done = std::future<void>();
        } else {
            tasks_.emplace_back([&job] { job(); });
            wake_.notify_all();
        }
    }
    if (!done.valid()) {
        task();
        return;
    }
    done.get();
}

void SimMainLoop::performOnMainAsync(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

std::shared_ptr<void> SimMainLoop::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        int64_t now = desktop_.clockNanoseconds.load();
        int64_t wait = saturatedNanoseconds(delay);
        timers_.push_back(Timer{now > INT64_MAX - wait ? INT64_MAX : now + wait, nextTimer_++, std::move(task), cancelled});
    }
    return releaseToken([cancelled] { cancelled->store(true); });
}

void SimMainLoop::runFor(std::chrono::milliseconds slice) {
    serve();
    if (slice.count() > 0) {
        SimClock(desktop_).sleep(std::chrono::nanoseconds(saturatedNanoseconds(slice)));
        serve();
    }
}

// ---- notifications

bool SimNotifications::post(const std::string& name, const std::optional<std::string>& payload) {
    {
        std::lock_guard lock(desktop_.mutex);
        nlohmann::json event = {{"kind", "notification"}, {"name", name}};
        if (payload) event["payload"] = *payload;
        desktop_.record(event);
    }
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& [_, entry] : registry_->observers) {
            if (entry.first == name) observers.push_back(entry.second);
        }
    }
    for (const auto& observer : observers) (*observer)(name, payload);
    return true;
}

std::shared_ptr<void> SimNotifications::observe(const std::string& name, Observer observer) {
    uint64_t id;
    {
        std::lock_guard lock(registry_->mutex);
        id = registry_->nextID++;
        registry_->observers[id] = {name, std::make_shared<Observer>(std::move(observer))};
    }
    std::weak_ptr<Registry> weak = registry_;
    return releaseToken([weak, id] {
        if (auto registry = weak.lock()) {
            std::lock_guard lock(registry->mutex);
            registry->observers.erase(id);
        }
    });
}

}  // namespace tactory::sim
