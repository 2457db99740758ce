#pragma once

// A service made the first time it is asked for, once, from any thread: a process pays for the
// connections of only the services its command uses (a forwarded command none of the desktop's,
// a text snapshot no input or overlay connection).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tactory {

template <typename Service>
class MadeOnFirstUse {
public:
    explicit MadeOnFirstUse(std::function<std::unique_ptr<Service>()> make) : make_(std::move(make)) {}

    Service& get() {
        std::call_once(made_, [this] {
            service_ = make_();
            ready_.store(true, std::memory_order_release);
        });
        return *service_;
    }

    // The service when it has been made already, else null: for work that is worth doing only
    // where the service is in use (it is not made for it).
    Service* ifMade() { return ready_.load(std::memory_order_acquire) ? service_.get() : nullptr; }

private:
    std::function<std::unique_ptr<Service>()> make_;
    std::once_flag made_;
    std::unique_ptr<Service> service_;
    std::atomic<bool> ready_{false};
};

}  // namespace tactory
