// Clocks: the monotonic millisecond tick count, sleeping, and the local calendar time.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32 like GetTickCount.
std::uint32_t TickCount();

void sleepMs(std::uint32_t milliseconds);

// The local date and time of day, to the millisecond.
struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime localNow();

// Milliseconds since the Unix epoch, for ordering file times against each other.
std::int64_t epochMilliseconds(const LocalTime& local);

}  // namespace platform
