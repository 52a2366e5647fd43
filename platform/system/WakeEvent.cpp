// The wake event over an eventfd and poll().
#include "platform/system/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) close(fd_);
}

void WakeEvent::set() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter (never reached here) still leaves the event set.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

WakeEvent::Woken WakeEvent::wait(std::span<const int> descriptors, std::optional<std::chrono::milliseconds> limit) {
    if (fd_ < 0) {
        // Without an eventfd the caller's own checks run every millisecond instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Woken::Timeout;
    }
    std::vector<pollfd> polled{{fd_, POLLIN, 0}};
    for (const int descriptor : descriptors)
        if (descriptor >= 0) polled.push_back({descriptor, POLLIN, 0});
    const int timeout = limit ? static_cast<int>(limit->count()) : -1;
    int ready = 0;
    do {
        ready = poll(polled.data(), polled.size(), timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return Woken::Timeout;
    if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = read(fd_, &count, sizeof count);
        return Woken::Event;
    }
    return Woken::Descriptor;
}

}  // namespace platform
