// A private network namespace with its loopback interface up.
#include "tests/support/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

constexpr const char* kHowToGetIt =
    ": these tests need a network namespace of their own; run them as root, or inside `unshare -rn`";

// Reads errno, so it runs straight after the failing call.
std::string failure(const std::string& operation) { return operation + ": " + std::strerror(errno) + kHowToGetIt; }

}  // namespace

std::string enterPrivateNetwork() {
    // A new namespace's loopback starts down; the steps below bring it up.
    if (unshare(CLONE_NEWNET) != 0) return failure("unshare(CLONE_NEWNET)");
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure("socket");
    // Zero-initialised, so the name copied with IFNAMSIZ - 1 stays terminated.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string result;
    // Flags are read first and only IFF_UP and IFF_RUNNING added, keeping the others lo already
    // has.
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        result = failure("SIOCGIFFLAGS on lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) result = failure("SIOCSIFFLAGS on lo");
    }
    // Closed on both paths; result stays "" when both ioctls succeeded.
    close(fd);
    return result;
}

}  // namespace testsupport
