// An event a thread sleeps on together with other file descriptors (a display connection):
// set() from any thread wakes the one waiter, as does any of the descriptors becoming
// readable. A waiting thread takes no CPU and no wake-ups until then.
#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace platform {

class WakeEvent {
public:
    enum class Woken { Event, Descriptor, Timeout };

    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Wakes the waiter; a set() with nobody waiting wakes the next wait() at once.
    void set();
    // Sleeps until the event is set (clearing it), one of `descriptors` is readable (negative
    // ones are left out) or `limit` passed (no limit: only the first two). The event is
    // reported first when both happened.
    Woken wait(std::span<const int> descriptors, std::optional<std::chrono::milliseconds> limit);

private:
    int fd_ = -1;  // an eventfd; -1 when the system refused one, and then every wait is a 1 ms one
};

}  // namespace platform
