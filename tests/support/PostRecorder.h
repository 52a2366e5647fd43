// A message-only window on the test's thread that records every message posted or sent to
// it, for tests of code that reports to a window (the session controller's main window).
//
//   testsupport::PostRecorder posts;                 // this thread becomes the loop's UI thread
//   manager->SetMainWnd(posts.handle());
//   ASSERT_TRUE(posts.waitFor(WM_PLAYER_DISCONNECT, 10s));
//   EXPECT_EQ(posts.of(WM_PLAYER_DISCONNECT)[0].wParam, 0u);
#pragma once

#include "platform/messaging/MessageLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct Posted {
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class PostRecorder {
public:
    PostRecorder();
    ~PostRecorder();
    PostRecorder(const PostRecorder&) = delete;
    PostRecorder& operator=(const PostRecorder&) = delete;

    platform::WindowHandle handle() const { return window_; }
    // Everything received so far, after dispatching what waits.
    const std::vector<Posted>& all();
    // What was received with this message number, after dispatching what waits.
    std::vector<Posted> of(unsigned int message);
    // Turns the loop until `count` messages of this number have come; false after `limit`.
    bool waitFor(unsigned int message, std::chrono::milliseconds limit, std::size_t count = 1);
    // Dispatches what waits, then forgets everything received.
    void clear();

private:
    platform::MessageLoop& loop_ = platform::MessageLoop::instance();
    platform::WindowHandle window_ = 0;
    std::vector<Posted> posted_;
};

}  // namespace testsupport
