// The receiving window of hand-off tests.
#include "tests/support/CopyDataReceiver.h"

#include "platform/messaging/CopyData.h"

#include <thread>

namespace testsupport {

CopyDataReceiver::CopyDataReceiver(const std::string& title, bool dispatching) {
    auto& loop = platform::MessageLoop::instance();
    // Runs on whichever thread dispatches the loop, so stored blocks are guarded by mutex_.
    window_ = loop.createMessageOnlyWindow([this](auto, unsigned int message, auto, std::intptr_t lParam) {
        // Any other message returns 0. A copy-data message returns 1 once its bytes are stored.
        if (message != platform::kCopyDataMessage) return std::intptr_t(0);
        const auto* copy = reinterpret_cast<const platform::CopyData*>(lParam);
        const auto* bytes = static_cast<const std::byte*>(copy->lpData);
        std::lock_guard lock(mutex_);
        // The bytes are copied so the block outlives the message that carried it.
        blocks_.push_back({copy->dwData, std::vector<std::byte>(bytes, bytes + copy->cbData)});
        return std::intptr_t(1);
    });
    if (dispatching) {
        // The constructor spins until the new thread has made itself the UI thread, so the
        // listener created below is served by that thread.
        std::atomic<bool> ready{false};
        ui_.start([this, &ready, &loop] {
            loop.setUiThread();
            ready = true;
            while (!stop_) loop.dispatchUntil([this] { return stop_.load(); }, std::chrono::milliseconds(50));
        });
        while (!ready) std::this_thread::yield();
    } else {
        // The calling thread becomes the UI thread; messages wait until the test dispatches them.
        loop.setUiThread();
    }
    // The listener's reports are kept under the same mutex, for reported().
    listener_ = std::make_unique<platform::TitleListener>(title, window_, [this](const std::string& why) {
        std::lock_guard lock(mutex_);
        reports_.push_back(why);
    });
}

CopyDataReceiver::~CopyDataReceiver() {
    // The listener goes first, so no new hand-off arrives while dispatching stops.
    listener_.reset();
    stop_ = true;
    ui_.join();
    // The window is unregistered only after the dispatching thread has ended.
    platform::MessageLoop::instance().unregisterWindow(window_);
}

std::vector<CopyDataReceiver::Block> CopyDataReceiver::blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

bool CopyDataReceiver::reported(const std::string& part) const {
    std::lock_guard lock(mutex_);
    // A substring match on any report is enough.
    for (const auto& why : reports_)
        if (why.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace testsupport
