// The receiving end of TitleSocket: while it lives, the window can be found by its title, and
// each block another process of the same user hands over reaches the window procedure as a
// kCopyDataMessage sent through the MessageLoop, so it runs on the UI thread.
#pragma once

#include "platform/messaging/MessageLoop.h"
#include "platform/system/Thread.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class TitleListener {
public:
    // Told, on the listener's thread, why a connection was refused or a block dropped, and
    // why listening failed.
    using Report = std::function<void(const std::string& why)>;

    // Starts listening under `title` for `window`. listening() is false when the name is taken
    // (another instance listens) or the socket cannot be made; `report` then says why.
    TitleListener(std::string_view title, WindowHandle window, Report report);
    // Stops listening; a hand-off still waiting for the UI thread is withdrawn (its sender
    // sees the connection closed), so this may run on the UI thread itself.
    ~TitleListener();
    TitleListener(const TitleListener&) = delete;
    TitleListener& operator=(const TitleListener&) = delete;

    bool listening() const { return listenFd_ >= 0; }

    // How long a connected peer may take to send its block.
    static constexpr int kReceiveLimitMs = 2000;

private:
    void run();
    void serve(int connection, std::byte* buffer);

    WindowHandle window_;
    Report report_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::intptr_t> delivering_{0};  // lParam of the message being sent, or 0
    Thread thread_;
};

}  // namespace platform
