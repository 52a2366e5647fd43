// A joinable thread whose join may be bounded in time. Unlike std::thread it never
// terminates the process: overwriting or destroying a running one leaves it to end on its
// own, and a join that timed out can be waited for again later.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body) { start(std::move(body)); }
    Thread(Thread&& other) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Starts the body on a new thread. A thread this object still held is released first
    // (left to end on its own if it runs).
    void start(std::function<void()> body);

    // True while a thread was started and not yet joined.
    bool joinable() const { return static_cast<bool>(state_); }

    // True once the body has returned (or nothing runs).
    bool finished() const;

    // Waits until the body returns, then clears this object. Joining an empty object, or
    // the calling thread itself, returns true at once.
    bool join();

    // Waits at most `limit`. True and cleared when the body returned in time; false when it
    // still runs, in which case this object keeps it and may be joined again.
    bool joinFor(std::chrono::milliseconds limit);

    // Forgets the thread without waiting; it ends on its own.
    void release();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
