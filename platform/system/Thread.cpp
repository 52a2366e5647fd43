// The bounded-join thread.
#include "platform/system/Thread.h"

#include <condition_variable>
#include <mutex>

namespace platform {

// Shared by the object and the running lambda, so the lambda can still set done after the object
// has released or dropped the thread.
struct Thread::State {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The held thread is released first, because assigning over a joinable std::thread would
        // terminate the process.
        release();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Thread::~Thread() { release(); }

void Thread::start(std::function<void()> body) {
    release();
    auto state = std::make_shared<State>();
    // The lambda owns its own reference to state, and done is set only after body returns.
    thread_ = std::thread([state, body = std::move(body)] {
        body();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->done_changed.notify_all();
    });
    state_ = std::move(state);
}

bool Thread::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool Thread::join() {
    if (!state_) return true;
    // A thread joining itself would throw from std::thread, so this returns at once and the object
    // keeps the thread.
    if (thread_.get_id() == std::this_thread::get_id()) return true;
    thread_.join();
    state_.reset();
    return true;
}

bool Thread::joinFor(std::chrono::milliseconds limit) {
    if (!state_) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return true;
    {
        std::unique_lock lock(state_->mutex);
        // When the wait times out, state_ and thread_ are both kept, so joinFor or join can be
        // called again.
        if (!state_->done_changed.wait_for(lock, limit, [&] { return state_->done; })) return false;
    }
    // done is already set at this point, so the join waits only for the lambda's last few
    // statements.
    thread_.join();
    state_.reset();
    return true;
}

void Thread::release() {
    if (thread_.joinable()) {
        // A thread is detached when the call comes from that thread or when it is still running. A
        // finished one is joined, so its resources are freed at once.
        if (thread_.get_id() == std::this_thread::get_id() || !finished())
            thread_.detach();
        else
            thread_.join();
    }
    state_.reset();
}

}  // namespace platform
