// A window that can be found by a title and keeps every copy-data block handed to it, with a
// UI thread of its own that dispatches the process's MessageLoop (or none: a busy receiver).
#pragma once

#include "platform/messaging/MessageLoop.h"
#include "platform/messaging/TitleListener.h"
#include "platform/system/Thread.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class CopyDataReceiver {
public:
    struct Block {
        std::uintptr_t tag;
        std::vector<std::byte> bytes;
    };

    // Listens under `title` (see listening()); with `dispatching` false the calling thread is
    // made the UI thread and nothing dispatches until the test does.
    explicit CopyDataReceiver(const std::string& title, bool dispatching = true);
    ~CopyDataReceiver();
    CopyDataReceiver(const CopyDataReceiver&) = delete;
    CopyDataReceiver& operator=(const CopyDataReceiver&) = delete;

    bool listening() const { return listener_ && listener_->listening(); }
    platform::WindowHandle window() const { return window_; }
    // Ends listening now (the destructor does it otherwise).
    void stopListening() { listener_.reset(); }

    std::vector<Block> blocks() const;
    // True when a report of the listener contains `part`.
    bool reported(const std::string& part) const;

private:
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::string> reports_;
    std::atomic<bool> stop_{false};
    platform::WindowHandle window_ = 0;
    platform::Thread ui_;
    std::unique_ptr<platform::TitleListener> listener_;
};

}  // namespace testsupport
