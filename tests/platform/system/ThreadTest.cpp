// The bounded-join thread and the semaphore.
#include "platform/system/Semaphore.h"
#include "platform/system/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

// join waits for the body, so runs is 1 afterwards, and leaves the thread no longer joinable.
TEST(ThreadTest, JoinWaitsForTheBodyAndClears) {
    std::atomic<int> runs{0};
    platform::Thread thread([&] { ++runs; });
    EXPECT_TRUE(thread.join());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(thread.joinable());
    EXPECT_TRUE(thread.join());  // a second join is harmless
}

TEST(ThreadTest, BoundedJoinTimesOutThenSucceedsLater) {
    platform::Semaphore go;
    platform::Thread thread([&] { go.acquire(); });
    // The body blocks on go, so the 30 ms join fails and leaves the thread joinable for a later
    // join.
    EXPECT_FALSE(thread.joinFor(30ms));
    EXPECT_TRUE(thread.joinable());
    go.release();
    EXPECT_TRUE(thread.joinFor(5000ms));
    EXPECT_FALSE(thread.joinable());
}

TEST(ThreadTest, OverwritingOrDestroyingARunningThreadDoesNotEndTheProcess) {
    // Both bodies hold their own copies of the shared pointers, so the semaphore and counter
    // outlive the scope that replaces the first thread with start and then destroys the second
    // while both are still blocked.
    auto go = std::make_shared<platform::Semaphore>();
    auto ended = std::make_shared<std::atomic<int>>(0);
    {
        platform::Thread thread([go, ended] { go->acquire(); ++*ended; });
        thread.start([go, ended] { go->acquire(); ++*ended; });
    }
    go->release(2);
    // Two releases let both bodies finish; the loop waits up to about a second, 500 rounds of 2
    // ms, for ended to reach 2.
    for (int i = 0; i < 500 && *ended < 2; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(*ended, 2);
}

TEST(ThreadTest, JoinFromTheThreadItselfReturns) {
    platform::Thread thread;
    platform::Semaphore started, joined;
    // started makes the body call joinFor only after start has returned; joining from the thread
    // itself must return true rather than wait forever.
    thread.start([&] {
        started.acquire();
        EXPECT_TRUE(thread.joinFor(10ms));
        joined.release();
    });
    started.release();
    EXPECT_TRUE(joined.tryAcquireFor(5000ms));
    thread.join();
}

TEST(SemaphoreTest, CountsAndBoundsItsWait) {
    // The count starts at 1 with a maximum of 2: the first wait takes it, the 20 ms wait finds 0,
    // release(2) refills it to 2, and one more would pass the maximum.
    platform::Semaphore semaphore(1, 2);
    EXPECT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_FALSE(semaphore.tryAcquireFor(20ms));
    EXPECT_TRUE(semaphore.release(2));
    EXPECT_FALSE(semaphore.release(1));  // above the maximum
    EXPECT_TRUE(semaphore.tryAcquireFor(0ms));
    EXPECT_TRUE(semaphore.tryAcquireFor(0ms));
}
