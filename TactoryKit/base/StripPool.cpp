/*
 * Spreads a numbered job over helper threads and the calling thread, and plans how a picture's
 * rows are cut into strips. run publishes the job under mutex_, wakes the workers, takes strips
 * itself and waits until unfinished_ is zero. The threads draw indexes from one shared counter, so
 * a free thread takes the next strip.
 */
#include "StripPool.h"

#include <algorithm>
#include <system_error>

namespace tactory {
namespace {

// The most strips one picture is cut into, and so the most threads that work on it.
constexpr size_t maxStrips = 8;
constexpr size_t bytesPerStrip = 256 * 1024;

}  // namespace

StripPool& StripPool::shared() {
    static StripPool pool;
    return pool;
}

void StripPool::run(size_t count, const std::function<void(size_t)>& job) {
    // A caller that finds another run in progress does its own strips in order instead of waiting.
    std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
    if (!busy.owns_lock() || workers_.empty() || count < 2) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        unfinished_ = count;
        generation_ += 1;
    }
    wake_.notify_all();
    takeStrips();
    std::unique_lock<std::mutex> lock(mutex_);
    // job_ points at the caller's function, which must outlive the last strip.
    done_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
}

StripPool::~StripPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

StripPool::StripPool() {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // With 16 cores this gives 7 helpers, the caller being the eighth thread; with one core none.
    size_t helpers = std::min<size_t>(cores, maxStrips) - 1;
    try {
        for (size_t i = 0; i < helpers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the pool works with those made, the caller's own included.
    }
}

void StripPool::work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        lock.unlock();
        takeStrips();
        lock.lock();
    }
}

void StripPool::takeStrips() {
    for (;;) {
        const std::function<void(size_t)>* job;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A worker that wakes late finds the job cleared or its strips handed out.
            if (!job_ || next_ >= count_) return;
            job = job_;
            index = next_++;
        }
        (*job)(index);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--unfinished_ == 0) done_.notify_all();
    }
}

StripPlan planStrips(size_t rows, size_t bytes) {
    StripPlan plan;
    plan.rows = rows;
    // Zero rows would make rowsPerStrip zero, and the count below divides by it.
    if (rows == 0) return plan;
    size_t strips = std::max<size_t>(std::min({bytes / bytesPerStrip, StripPool::shared().threads(), rows}), 1);
    plan.rowsPerStrip = (rows + strips - 1) / strips;
    // Rounding up can leave fewer strips than planned: 9 rows over 8 strips give 2 rows each, so 5
    // strips.
    plan.count = (rows + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
    return plan;
}

}  // namespace tactory
