// Calls from other threads: carried to the UI thread in order, value calls waiting, modal
// loops entered from another thread, the UI thread's waits that serve only those calls,
// and messages posted to a window's handle.
#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/messaging/MessageLoop.h"
#include "platform/system/Semaphore.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;

TEST_F(ToolkitTest, CallsFromAnotherThreadRunInOrderOnTheUiThread) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    HELE text = XStatic_Create(10, 10, 200, 20, L"", window);
    const auto ui = std::this_thread::get_id();
    std::atomic<bool> done{false};
    void* last = nullptr;
    bool createdOnUi = false;
    std::thread worker([&] {
        for (std::uintptr_t i = 1; i <= 500; ++i) {
            XEle_SetUserData(text, reinterpret_cast<void*>(i));
            XStatic_SetText(text, L"Loading...");
        }
        last = XEle_GetUserData(text);  // waits for every call before it
        HELE made = XEle_Create(0, 0, 10, 10, window);
        XEle_RegisterEvent(made, XE_MOUSESTAY, [&](HELE, HELE, int) { return 0; });
        createdOnUi = made != nullptr && !platform::toolkit::onUiThread();
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(last, reinterpret_cast<void*>(500));
    EXPECT_TRUE(createdOnUi);
    EXPECT_EQ(std::this_thread::get_id(), ui);
}

// Once the calls from other threads have run (from the main loop or from a wait that
// serves them), the main loop sleeps again: a blocking iteration waits for the next event
// instead of returning at once round after round.
TEST_F(ToolkitTest, MainLoopSleepsOnceQueuedCallsHaveRun) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    HELE text = XStatic_Create(10, 10, 200, 20, L"", window);
    std::thread worker([&] {
        XEle_SetUserData(text, reinterpret_cast<void*>(1));
        XEle_SetUserData(text, reinterpret_cast<void*>(2));
    });
    worker.join();
    EXPECT_TRUE(platform::toolkit::waitServingCalls([&] { return XEle_GetUserData(text) != nullptr; }, 5s));
    EXPECT_TRUE(waitFor([&] { return XEle_GetUserData(text) == reinterpret_cast<void*>(2); }));
    bool fired = false;
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    int iterations = 0;
    while (!fired && iterations < 1000) {
        g_main_context_iteration(nullptr, TRUE);
        ++iterations;
    }
    EXPECT_TRUE(fired);
    EXPECT_LT(iterations, 50);
}

struct ModalCase {
    const char* name;
    bool cancel;
    int expected;
};

class ModalFromThread : public ToolkitTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalFromThread, RunsOnTheUiThreadAndEndsWithItsResult) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    const auto parent = XWnd_GetHWnd(window);
    platform::Semaphore ready(0, 1);
    HWINDOW box = nullptr;
    std::atomic<int> result{-1};
    std::atomic<bool> procOnUi{false};
    // The cover's pattern: a thread creates the window, signals, and sits in its loop.
    std::thread owner([&] {
        box = XModalWnd_CreateWindow(200, 100, L"", parent, 0x45C);
        HELE text = XStatic_Create(10, 10, 100, 20, L"Loading...", box);
        XEle_SetTextColor(text, 0x998877);
        XWnd_RegisterMsgProc(box, [&](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
            if (message == 15) procOnUi = platform::toolkit::onUiThread();
            return 0;
        });
        ready.release();
        result = XModalWnd_DoModal(box);
    });
    std::thread closer([&] {
        ready.acquire();
        // Ended once its loop runs: the box has been painted from it.
        EXPECT_TRUE(testsupport::waitUntil([&] { return procOnUi.load(); }, 10s));
        if (GetParam().cancel) {
            XModalWnd_DoCancel(box);
        } else {
            XModalWnd_DoOk(box);
        }
    });
    EXPECT_TRUE(waitFor([&] { return result != -1; }));
    owner.join();
    closer.join();
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_TRUE(procOnUi);
    EXPECT_EQ(XWnd_GetHWnd(box), 0u);  // closed with its loop
}

INSTANTIATE_TEST_SUITE_P(Ends, ModalFromThread,
                         ::testing::Values(ModalCase{"Ok", false, XMB_OK}, ModalCase{"Cancel", true, XMB_CANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, EndRequestedBeforeTheLoopMakesDoModalReturnAtOnce) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    HWINDOW box = XModalWnd_CreateWindow(200, 100, L"", XWnd_GetHWnd(window), 0x45C);
    XModalWnd_DoCancel(box);
    EXPECT_EQ(XModalWnd_DoModal(box), XMB_CANCEL);
}

TEST_F(ToolkitTest, NestedModalBoxesEndInnerFirstAndTheOuterKeepsItsResult) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    HWINDOW outer = XModalWnd_CreateWindow(300, 200, L"", XWnd_GetHWnd(window), 0x45C);
    HWINDOW inner = XModalWnd_CreateWindow(200, 100, L"", XWnd_GetHWnd(outer), 0x45C);
    int innerResult = -1;
    const auto innerHandle = XWnd_GetHWnd(inner);
    std::thread closer([&] {
        // Ended once the inner loop runs: its box is on the screen.
        EXPECT_TRUE(testsupport::waitUntil([&] { return probe().viewable(innerHandle); }, 10s));
        XModalWnd_DoOk(inner);
        XModalWnd_DoCancel(outer);
    });
    // The outer loop opens the inner one from a message handler, as a box opened by a menu.
    const auto handle = XWnd_GetHWnd(outer);
    XWnd_RegisterMsgProc(outer, [&](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
        if (message == 1200) innerResult = XModalWnd_DoModal(inner);
        return 0;
    });
    platform::MessageLoop::instance().post(handle, 1200, 0, 0);
    EXPECT_EQ(XModalWnd_DoModal(outer), XMB_CANCEL);
    closer.join();
    EXPECT_EQ(innerResult, XMB_OK);
}

TEST_F(ToolkitTest, UiThreadWaitServesQueuedCallsButNotPostedMessages) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    int posted = 0;
    XWnd_RegisterMsgProc(window, [&](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
        if (message == 1126) ++posted;
        return 0;
    });
    pump(50);
    platform::MessageLoop::instance().post(XWnd_GetHWnd(window), 1126, 0, 0);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        HELE made = XStatic_Create(10, 10, 100, 20, L"from a thread", window);  // needs the UI thread
        XStatic_SetText(made, L"changed");
        finished = made != nullptr;
    });
    EXPECT_TRUE(platform::toolkit::waitServingCalls([&] { return finished.load(); }, 10s));
    worker.join();
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(waitFor([&] { return posted == 1; }));
}

TEST_F(ToolkitTest, MessagesPostedToTheWindowHandleReachItsProcedureOnTheUiThread) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    std::vector<unsigned int> seen;
    bool allOnUi = true;
    XWnd_RegisterMsgProc(window, [&](HWINDOW hWindow, unsigned int message, std::uintptr_t, std::intptr_t lParam) {
        if (message < 1125 || message > 1130) return 0;
        allOnUi = allOnUi && platform::toolkit::onUiThread() && hWindow == window;
        seen.push_back(message);
        return static_cast<int>(lParam);
    });
    pump(50);
    const auto handle = XWnd_GetHWnd(window);
    std::intptr_t sent = 0;
    std::thread worker([&] {
        for (unsigned int message = 1125; message <= 1130; ++message)
            platform::MessageLoop::instance().post(handle, message, 0, 0);
        sent = platform::MessageLoop::instance().send(handle, 1130, 0, 42);
    });
    EXPECT_TRUE(waitFor([&] { return seen.size() == 7; }));
    worker.join();
    EXPECT_EQ(seen, (std::vector<unsigned int>{1125, 1126, 1127, 1128, 1129, 1130, 1130}));
    EXPECT_TRUE(allOnUi);
    EXPECT_EQ(sent, 42);
}
