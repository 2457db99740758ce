#pragma once

// A few threads kept for the life of the process that share out work cut into horizontal strips
// of a picture, strips that need nothing from each other: the capture's pixel conversion, the
// resize and the PNG encoder's filtering and compression. The calling thread takes strips too,
// and a second caller while a batch runs does its strips alone rather than wait.

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tactory {

class StripPool {
public:
    static StripPool& shared();

    // The threads that work on a batch, the caller's included.
    size_t threads() const { return workers_.size() + 1; }

    // job(0) … job(count - 1), each exactly once, returning when all have finished.
    void run(size_t count, const std::function<void(size_t)>& job);

    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;
    ~StripPool();

private:
    StripPool();
    void work();
    // Runs strips of the current batch until none is left to take.
    void takeStrips();

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0, next_ = 0, unfinished_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// `rows` rows of work cut into strips of whole rows: one strip below a quarter of a megabyte of
// work, where threads cost more than they save, and otherwise about one per quarter megabyte up to
// the pool's size.
struct StripPlan {
    size_t count = 1;
    size_t rowsPerStrip = 0;
    size_t rows = 0;

    size_t first(size_t strip) const { return strip * rowsPerStrip; }
    size_t end(size_t strip) const { return first(strip) + rowsPerStrip < rows ? first(strip) + rowsPerStrip : rows; }
};
StripPlan planStrips(size_t rows, size_t bytes);

}  // namespace tactory
