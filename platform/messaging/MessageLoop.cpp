// The message queue of the UI thread, woken through an eventfd.
#include "platform/messaging/MessageLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// A sent message's result, filled on the UI thread.
struct Reply {
    // Sender and queue entry share the Reply. Only whoever removes the message from the queue
    // under Impl's mutex (dispatchPending's swap or withdraw's erase) completes it, so each Reply
    // is completed at most once.
    std::mutex mutex;
    std::condition_variable ready_changed;
    bool ready = false;
    std::intptr_t result = 0;

    void complete(std::intptr_t value) {
        std::lock_guard lock(mutex);
        result = value;
        ready = true;
        ready_changed.notify_all();
    }
};

struct Message {
    WindowHandle window;
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    // Null for posted messages, so nobody waits on their result.
    std::shared_ptr<Reply> reply;  // set for sent messages
};

constexpr WindowHandle kMessageOnlyBase = WindowHandle(1) << 30;

}  // namespace

struct MessageLoop::Impl {
    std::mutex mutex;
    std::map<WindowHandle, std::shared_ptr<WindowProcedure>> windows;
    std::deque<Message> queue;
    std::condition_variable queued;
    WindowHandle nextMessageOnly = kMessageOnlyBase;
    std::thread::id uiThread;
    bool uiThreadSet = false;
    // The non-blocking eventfd adds one per signal(). A single read resets the counter to zero,
    // and a read with nothing pending returns at once instead of blocking.
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    void signal() {
        const std::uint64_t one = 1;
        // signal() is called after the mutex is released, so the write happens outside the lock.
        [[maybe_unused]] auto written = write(wake, &one, sizeof(one));
    }
    void drainSignal() {
        std::uint64_t count;
        [[maybe_unused]] auto read_bytes = read(wake, &count, sizeof(count));
    }
    // Callers hold the mutex. Returning a shared_ptr copy keeps the procedure alive while it runs,
    // even if the window is unregistered meanwhile.
    std::shared_ptr<WindowProcedure> find(WindowHandle window) {
        auto found = windows.find(window);
        return found == windows.end() ? nullptr : found->second;
    }
};

MessageLoop& MessageLoop::instance() {
    static MessageLoop loop;
    return loop;
}

MessageLoop::MessageLoop() : impl_(new Impl) {}

void MessageLoop::setUiThread() {
    std::lock_guard lock(impl_->mutex);
    impl_->uiThread = std::this_thread::get_id();
    impl_->uiThreadSet = true;
}

bool MessageLoop::onUiThread() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uiThreadSet && impl_->uiThread == std::this_thread::get_id();
}

void MessageLoop::registerWindow(WindowHandle window, WindowProcedure procedure) {
    std::lock_guard lock(impl_->mutex);
    impl_->windows[window] = std::make_shared<WindowProcedure>(std::move(procedure));
}

void MessageLoop::unregisterWindow(WindowHandle window) {
    std::lock_guard lock(impl_->mutex);
    impl_->windows.erase(window);
}

WindowHandle MessageLoop::createMessageOnlyWindow(WindowProcedure procedure) {
    std::lock_guard lock(impl_->mutex);
    // The handle is pre-incremented, so the first message-only window is kMessageOnlyBase + 1.
    const WindowHandle window = ++impl_->nextMessageOnly;
    impl_->windows[window] = std::make_shared<WindowProcedure>(std::move(procedure));
    return window;
}

bool MessageLoop::post(WindowHandle window, unsigned int message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    {
        std::lock_guard lock(impl_->mutex);
        // The window is checked only now. If it is unregistered before dispatch, dispatchPending
        // finds no procedure and the message is dropped.
        if (!impl_->find(window)) return false;
        impl_->queue.push_back({window, message, wParam, lParam, nullptr});
        // The notify wakes dispatchUntil's wait, and signal() wakes a toolkit loop watching
        // wakeDescriptor().
        impl_->queued.notify_all();
    }
    impl_->signal();
    return true;
}

std::intptr_t MessageLoop::send(WindowHandle window, unsigned int message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
    std::shared_ptr<WindowProcedure> procedure;
    auto reply = std::make_shared<Reply>();
    bool here;
    {
        std::lock_guard lock(impl_->mutex);
        procedure = impl_->find(window);
        if (!procedure) return 0;
        // When no UI thread has been chosen yet, or the caller is the UI thread, the procedure
        // runs directly. Queuing from the UI thread would wait on itself forever.
        here = !impl_->uiThreadSet || impl_->uiThread == std::this_thread::get_id();
        if (!here) {
            impl_->queue.push_back({window, message, wParam, lParam, reply});
            impl_->queued.notify_all();
        }
    }
    // The procedure runs outside the mutex, so it may post, send or register windows.
    if (here) return (*procedure)(window, message, wParam, lParam);
    impl_->signal();
    std::unique_lock lock(reply->mutex);
    // The wait ends only when dispatchPending or withdraw completes the Reply.
    reply->ready_changed.wait(lock, [&] { return reply->ready; });
    return reply->result;
}

bool MessageLoop::withdraw(WindowHandle window, unsigned int message, std::intptr_t lParam) {
    std::shared_ptr<Reply> reply;
    {
        std::lock_guard lock(impl_->mutex);
        // Only sent messages match, that is, those with a reply, by window, message and lParam.
        // The first match is taken.
        auto found = std::find_if(impl_->queue.begin(), impl_->queue.end(), [&](const Message& queued) {
            return queued.reply && queued.window == window && queued.message == message &&
                   queued.lParam == lParam;
        });
        if (found == impl_->queue.end()) return false;
        reply = found->reply;
        impl_->queue.erase(found);
    }
    reply->complete(0);
    return true;
}

int MessageLoop::wakeDescriptor() const { return impl_->wake; }

std::size_t MessageLoop::dispatchPending() {
    std::deque<Message> batch;
    {
        std::lock_guard lock(impl_->mutex);
        // If no UI thread was named, the first dispatching thread becomes it.
        if (!impl_->uiThreadSet) {
            impl_->uiThread = std::this_thread::get_id();
            impl_->uiThreadSet = true;
        }
        // The whole queue is taken at once, so messages queued by procedures during this batch
        // wait for the next call. The wake counter is cleared under the same lock, so a signal
        // arriving after the swap stays pending.
        batch.swap(impl_->queue);
        impl_->drainSignal();
    }
    for (Message& message : batch) {
        std::shared_ptr<WindowProcedure> procedure;
        {
            std::lock_guard lock(impl_->mutex);
            // The procedure is looked up again per message, so unregistering a window during the
            // batch drops its later messages. Their senders get 0.
            procedure = impl_->find(message.window);
        }
        const std::intptr_t result =
            procedure ? (*procedure)(message.window, message.message, message.wParam, message.lParam) : 0;
        if (message.reply) message.reply->complete(result);
    }
    return batch.size();
}

bool MessageLoop::dispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // After dispatching, the loop goes back to test done() before waiting.
        if (dispatchPending() > 0) continue;
        std::unique_lock lock(impl_->mutex);
        // The wait uses the queued condition variable, not the eventfd. It returns false only at
        // the deadline with the queue still empty.
        if (impl_->queued.wait_until(lock, deadline, [&] { return !impl_->queue.empty(); })) continue;
        lock.unlock();
        return done();
    }
    return true;
}

}  // namespace platform
