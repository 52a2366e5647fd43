// Waiting on a condition with a generous bound instead of sleeping.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Checks `condition` every 10 ms until it holds or `limit` passes; its last result.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
