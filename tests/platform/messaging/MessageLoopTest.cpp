// Posted and sent messages reach the window procedure on the UI thread.
#include "platform/messaging/MessageLoop.h"
#include "platform/system/Thread.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The window procedure returns wParam plus lParam, so a send of 40 and 2 comes back as 42; the
// worker posts six messages and then sends one, and the sent one must arrive after all six.
TEST(MessageLoopTest, PostedAndSentMessagesRunOnTheUiThreadInOrder) {
    auto& loop = platform::MessageLoop::instance();
    loop.setUiThread();
    const auto ui = std::this_thread::get_id();
    std::vector<unsigned int> seen;
    bool allOnUi = true;
    const auto window = loop.createMessageOnlyWindow([&](auto, unsigned int message, auto wParam, auto lParam) {
        allOnUi = allOnUi && std::this_thread::get_id() == ui;
        seen.push_back(message);
        return static_cast<std::intptr_t>(wParam + lParam);
    });

    std::intptr_t sentResult = 0;
    platform::Thread worker([&] {
        for (unsigned int message = 1125; message <= 1130; ++message) loop.post(window, message, 0, 0);
        // send blocks the worker until the UI thread has run the procedure, which is why the
        // worker is joined only after dispatchUntil.
        sentResult = loop.send(window, 74, 40, 2);
    });
    // The loop's wake descriptor must turn readable within 5000 ms once the worker has queued
    // something.
    pollfd waiter{loop.wakeDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&waiter, 1, 5000), 1);
    EXPECT_TRUE(loop.dispatchUntil([&] { return seen.size() == 7; }, 5000ms));
    worker.join();
    EXPECT_EQ(sentResult, 42);
    EXPECT_TRUE(allOnUi);
    EXPECT_EQ(seen, (std::vector<unsigned int>{1125, 1126, 1127, 1128, 1129, 1130, 74}));

    EXPECT_EQ(loop.send(window, 1, 1, 1), 2);  // on the UI thread: at once
    // After unregistering, post reports false and send gives 0 without calling the procedure.
    loop.unregisterWindow(window);
    EXPECT_FALSE(loop.post(window, 1125, 0, 0));
    EXPECT_EQ(loop.send(window, 1, 1, 1), 0);
}

// A message queued before its window is unregistered is never delivered, so calls stays 0.
TEST(MessageLoopTest, MessagesForAWindowGoneBeforeTheirTurnAreDropped) {
    auto& loop = platform::MessageLoop::instance();
    loop.setUiThread();
    int calls = 0;
    const auto window = loop.createMessageOnlyWindow([&](auto...) { return ++calls; });
    EXPECT_TRUE(loop.post(window, 1126, 0, 0));
    loop.unregisterWindow(window);
    loop.dispatchPending();
    EXPECT_EQ(calls, 0);
}
