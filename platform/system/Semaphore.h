// A counting semaphore with a bounded wait, for "ready" and "free buffer" signals.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class Semaphore {
public:
    explicit Semaphore(long initial = 0, long maximum = 0x7fffffff);

    // Raises the count by `count`, never above the maximum. False when it would pass it.
    bool release(long count = 1);
    void acquire();
    // True when a unit was taken within `limit`.
    bool tryAcquireFor(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_;
    long maximum_;
};

}  // namespace platform
