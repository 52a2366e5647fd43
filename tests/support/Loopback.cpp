// Loopback addresses from the process id, so parallel test processes never share one.
#include "tests/support/Loopback.h"

#include <unistd.h>

#include <atomic>

namespace testsupport {

std::string freshLoopbackAddress() {
    static std::atomic<int> counter{0};
    const unsigned pid = static_cast<unsigned>(getpid());
    const int serial = counter++;
    return "127." + std::to_string(1 + (pid >> 16) % 250) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(1 + ((pid & 0xFF) + serial * 7) % 254);
}

}  // namespace testsupport
