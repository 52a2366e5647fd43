// The session worker: work runs in the order it was handed over, one piece at a time, on one
// thread that is not the caller's; Finish runs what is queued and gives up on a piece that
// does not end; the worker starts again for work after a Finish.
#include "player/session/CSessionWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(CSessionWorker, RunsWorkInOrderOffTheCallersThread) {
    CSessionWorker worker;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> nRunning{0}, nMostAtOnce{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> bOffCaller{true};
    for (int i = 0; i < 50; ++i) {
        worker.Post([&, i] {
            nMostAtOnce = std::max(nMostAtOnce.load(), ++nRunning);
            if (std::this_thread::get_id() == caller) bOffCaller = false;
            std::lock_guard guard(lock);
            order.push_back(i);
            --nRunning;
        });
    }
    ASSERT_TRUE(worker.Finish(10s));
    EXPECT_TRUE(worker.IsIdle());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(nMostAtOnce, 1);
    EXPECT_TRUE(bOffCaller);

    // Work handed over after a Finish runs as well.
    std::atomic<bool> bRan{false};
    worker.Post([&] { bRan = true; });
    ASSERT_TRUE(worker.Finish(10s));
    EXPECT_TRUE(bRan);
}

TEST(CSessionWorker, IsBusyWhileWorkRunsAndFinishGivesUpOnWorkThatDoesNotEnd) {
    auto pWorker = std::make_unique<CSessionWorker>();
    std::atomic<bool> bStarted{false}, bRelease{false};
    pWorker->Post([&] {
        bStarted = true;
        while (!bRelease) std::this_thread::sleep_for(1ms);
    });
    while (!bStarted) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(pWorker->IsIdle());
    EXPECT_FALSE(pWorker->Finish(50ms));
    bRelease = true;
    EXPECT_TRUE(pWorker->Finish(10s));
    EXPECT_TRUE(pWorker->IsIdle());
}

}  // namespace
