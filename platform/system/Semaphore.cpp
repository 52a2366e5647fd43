// The counting semaphore.
#include "platform/system/Semaphore.h"

namespace platform {

Semaphore::Semaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}

bool Semaphore::release(long count) {
    std::lock_guard lock(mutex_);
    // The test is written as a subtraction so that count_ + count cannot overflow. With count 5,
    // maximum 7 and a release of 3, 5 > 4 refuses it and leaves the count unchanged. A zero or
    // negative count is refused too.
    if (count <= 0 || count_ > maximum_ - count) return false;
    count_ += count;
    // All waiters are woken because several units may have become available.
    changed_.notify_all();
    return true;
}

void Semaphore::acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ > 0; });
    --count_;
}

bool Semaphore::tryAcquireFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for rides out spurious wake-ups and returns the predicate's value
    // when time runs out.
    if (!changed_.wait_for(lock, limit, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
}

}  // namespace platform
