// Clocks over clock_gettime and localtime_r.
#include "platform/system/Clock.h"

#include <ctime>
#include <thread>
#include <chrono>

namespace platform {

// The monotonic clock in whole milliseconds, cut to its low 32 bits, so the count wraps after 2^32
// ms, about 49.7 days.
std::uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Sub-millisecond nanoseconds are dropped: 5 s and 250,000,000 ns give 5250.
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000;
    return static_cast<std::uint32_t>(ms);
}

void sleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LocalTime localNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    // localtime_r fills the caller's tm rather than a shared one, so concurrent callers do not
    // clash.
    localtime_r(&now.tv_sec, &parts);
    // tm counts years from 1900 and months from 0, hence the +1900 and +1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec,
                     static_cast<int>(now.tv_nsec / 1000000)};
}

std::int64_t epochMilliseconds(const LocalTime& local) {
    tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    // -1 lets mktime decide whether daylight saving applies at that local time; its seconds are
    // then scaled to milliseconds.
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&parts)) * 1000 + local.millisecond;
}

}  // namespace platform
