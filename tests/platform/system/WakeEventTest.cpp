// The wake event: set before or during a wait, a readable descriptor beside it, the limit.
#include "platform/system/WakeEvent.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

using Woken = platform::WakeEvent::Woken;
using namespace std::chrono_literals;

TEST(WakeEventTest, WakesForTheEventForADescriptorAndAtTheLimit) {
    platform::WakeEvent event;
    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(pipe(pipeEnds.data()), 0);
    const int descriptors[] = {-1, pipeEnds[0]};

    event.set();
    event.set();
    EXPECT_EQ(event.wait(descriptors, std::nullopt), Woken::Event);
    EXPECT_EQ(event.wait(descriptors, 1ms), Woken::Timeout);  // both sets were taken at once

    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    event.set();
    EXPECT_EQ(event.wait(descriptors, std::nullopt), Woken::Event);  // the event first
    EXPECT_EQ(event.wait(descriptors, std::nullopt), Woken::Descriptor);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(WakeEventTest, SetFromAnotherThreadEndsAWaitWithoutLimit) {
    platform::WakeEvent event;
    std::thread setter([&] { event.set(); });
    EXPECT_EQ(event.wait({}, std::nullopt), Woken::Event);
    setter.join();
}

}  // namespace
