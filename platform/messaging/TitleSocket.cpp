// The sending side of the title sockets: a non-blocking connect, the block as one packet of a
// SOCK_SEQPACKET connection, and a one-byte reply once the window procedure has returned.
#include "platform/messaging/TitleSocket.h"

#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor closes itself.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Once the deadline has passed this gives 0, so poll only checks and returns at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd waiter{fd, events, 0};
        const int ready = poll(&waiter, 1, remainingMs(deadline));
        if (ready > 0) return true;
        // An EINTR retries with the time left recomputed, not the full limit.
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool ownedByUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // A listener running as another user counts as no window at all.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

enum class Connect { Connected, NoWindow, Busy };

Connect connectTo(std::string_view title, Socket& socket) {
    sockaddr_un address{};
    const socklen_t length = titleSocketAddress(title, address);
    // The socket is non-blocking, so connect never waits. It either succeeds or fails at once,
    // with EAGAIN when the listener's backlog is full.
    socket.fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return Connect::NoWindow;
    for (;;) {
        if (connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return ownedByUs(socket.fd) ? Connect::Connected : Connect::NoWindow;
        if (errno == EINTR) continue;
        // A full backlog: someone listens but has not accepted yet.
        return errno == EAGAIN ? Connect::Busy : Connect::NoWindow;
    }
}

}  // namespace

std::string titleSocketName(std::string_view title) {
    const char* display = std::getenv("DISPLAY");
    // The name is title.uid.display, so each user and display has its own namespace. It is cut to
    // sun_path's size minus the leading NUL: 107 bytes on Linux. Titles that agree up to the cut
    // therefore share one name.
    std::string name(title);
    name += '.';
    name += std::to_string(geteuid());
    name += '.';
    name += display && *display ? display : "nodisplay";
    const std::size_t room = sizeof(sockaddr_un::sun_path) - 1;
    if (name.size() > room) name.resize(room);
    return name;
}

socklen_t titleSocketAddress(std::string_view title, sockaddr_un& address) {
    const std::string name = titleSocketName(title);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    // For an abstract address, the length covers the leading NUL and the name bytes only, with no
    // terminator.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool findWindowByTitle(std::string_view title) {
    Socket socket;
    // Busy counts as found, because someone is listening. The socket closes without sending, which
    // the listener takes as a lookup.
    return connectTo(title, socket) != Connect::NoWindow;
}

CopyDataResult sendCopyData(std::string_view title, std::uintptr_t dwData,
                            std::span<const std::byte> data, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Socket socket;
    Connect state;
    // Each Busy retry closes the socket and makes a fresh one, every 10 ms until the deadline.
    while ((state = connectTo(title, socket)) == Connect::Busy) {
        if (Clock::now() >= deadline) return CopyDataResult::TimedOut;
        close(socket.fd);
        socket.fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (state == Connect::NoWindow) return CopyDataResult::NoWindow;
    // The size is checked only once connected. The Socket destructor then closes the connection
    // without sending anything.
    if (data.size() > kMaxCopyDataSize) return CopyDataResult::Failed;

    // One packet: the tag as 8 little-endian bytes, then the block.
    std::vector<std::byte> packet(8 + data.size());
    // The tag is stored low byte first, so dwData 0x0102 becomes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) packet[i] = static_cast<std::byte>(std::uint64_t(dwData) >> (8 * i));
    if (!data.empty()) std::memcpy(packet.data() + 8, data.data(), data.size());
    for (;;) {
        // The whole packet goes out in one send. EAGAIN waits for room until the deadline.
        if (::send(socket.fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return CopyDataResult::Failed;
        if (!waitFor(socket.fd, POLLOUT, deadline)) return CopyDataResult::TimedOut;
    }
    // The listener writes its byte only after the window procedure has returned, so this wait
    // covers the procedure's run time.
    if (!waitFor(socket.fd, POLLIN, deadline)) return CopyDataResult::TimedOut;
    char reply = 0;
    ssize_t got;
    while ((got = recv(socket.fd, &reply, 1, 0)) < 0 && errno == EINTR) {
    }
    // No byte arrives when the listener closes without replying: the peer was refused, the block
    // was dropped, or the hand-off was withdrawn.
    return got == 1 ? CopyDataResult::Handled : CopyDataResult::Unanswered;
}

}  // namespace platform
