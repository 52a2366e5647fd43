// The listening side of the title sockets: one thread accepts connections one at a time,
// refuses peers of another user id, and hands each block to the UI thread before replying.
#include "platform/messaging/TitleListener.h"

#include "platform/messaging/CopyData.h"
#include "platform/messaging/TitleSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The header is the sender's tag as 8 little-endian bytes, matching the packet sendCopyData
// builds.
constexpr std::size_t kHeaderSize = 8;

std::string errorText(const char* operation) {
    return std::string(operation) + " failed: " + std::strerror(errno);
}

// Polls the descriptors, retrying on EINTR; the result of poll.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs) {
    int ready;
    // After EINTR, poll restarts with the full timeout.
    while ((ready = poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready;
}

}  // namespace

TitleListener::TitleListener(std::string_view title, WindowHandle window, Report report)
    : window_(window), report_(std::move(report)) {
    sockaddr_un address{};
    const socklen_t length = titleSocketAddress(title, address);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report_(errorText("socket"));
        return;
    }
    // The name is abstract and per user and display, so EADDRINUSE means another listener already
    // holds this exact name.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        report_(errorText(errno == EADDRINUSE ? "bind (another window has the title)" : "bind/listen") +
                " for " + titleSocketName(title));
        close(fd);
        return;
    }
    // The destructor writes this blocking eventfd once and it is never read. It stays readable, so
    // it stops both run()'s poll and serve()'s poll.
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        report_(errorText("eventfd"));
        close(fd);
        return;
    }
    // listenFd_ is set only on success, so listening() stays false and the destructor returns at
    // once after any earlier failure.
    listenFd_ = fd;
    thread_.start([this] { run(); });
}

TitleListener::~TitleListener() {
    if (listenFd_ < 0) return;
    // stop_ is set before the wake, so the thread sees it whichever poll returns.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(stopFd_, &one, sizeof(one));
    // The thread may wait in MessageLoop::send for a UI thread that is this very thread.
    while (!thread_.joinFor(std::chrono::milliseconds(20))) {
        // Each round withdraws the hand-off that may be waiting in the queue. It is retried
        // because the thread may queue it only after an earlier attempt.
        if (const std::intptr_t lParam = delivering_.load())
            MessageLoop::instance().withdraw(window_, kCopyDataMessage, lParam);
    }
    // The descriptors are closed only after the thread has been joined.
    close(listenFd_);
    close(stopFd_);
}

void TitleListener::run() {
    // One buffer serves every connection. It holds the largest accepted packet, header included.
    const auto buffer = std::make_unique<std::byte[]>(kHeaderSize + kMaxCopyDataSize);
    while (!stop_) {
        pollfd waiters[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (pollRetrying(waiters, 2, -1) < 0) {
            report_(errorText("poll"));
            return;
        }
        if (stop_ || waiters[1].revents) return;
        // Connections are served one at a time. Others wait in the backlog of 16, and senders see
        // a full backlog as Busy.
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno != EINTR && errno != ECONNABORTED) report_(errorText("accept"));
            continue;
        }
        serve(connection, buffer.get());
        close(connection);
    }
}

void TitleListener::serve(int connection, std::byte* buffer) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        report_(errorText("SO_PEERCRED"));
        return;
    }
    // The credentials are those the peer had when it connected. Only the same effective user id is
    // served.
    if (peer.uid != geteuid()) {
        report_("peer of user id " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) +
                ") refused");
        return;
    }

    pollfd waiters[2] = {{connection, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = pollRetrying(waiters, 2, kReceiveLimitMs);
    if (ready == 0) report_("nothing received within " + std::to_string(kReceiveLimitMs) + " ms");
    if (ready < 0) report_(errorText("poll"));
    if (ready <= 0 || waiters[1].revents) return;
    ssize_t length;
    // MSG_TRUNC makes recv return the packet's full length even when it exceeded the buffer, so an
    // oversized block is caught by the size check below.
    while ((length = recv(connection, buffer, kHeaderSize + kMaxCopyDataSize, MSG_TRUNC)) < 0 &&
           errno == EINTR) {
    }
    if (length == 0) return;  // a lookup: the peer only wanted to know that we exist
    if (length < 0) {
        report_(errorText("recv"));
        return;
    }
    const auto received = static_cast<std::size_t>(length);
    if (received < kHeaderSize || received > kHeaderSize + kMaxCopyDataSize) {
        report_("block of " + std::to_string(received) + " bytes refused (header " +
                std::to_string(kHeaderSize) + ", data at most " + std::to_string(kMaxCopyDataSize) + ")");
        return;
    }

    std::uint64_t tag = 0;
    // Byte i fills bits 8i to 8i+7, so bytes 02 01 00 … give tag 0x0102.
    for (std::size_t i = 0; i < kHeaderSize; ++i) tag |= std::uint64_t(std::to_integer<unsigned>(buffer[i])) << (8 * i);
    // The CopyData and the bytes it points to stay valid for the whole send, because send waits
    // for the procedure or a withdraw.
    const CopyData copy{static_cast<std::uintptr_t>(tag), static_cast<std::uint32_t>(received - kHeaderSize),
                        buffer + kHeaderSize};
    const auto lParam = reinterpret_cast<std::intptr_t>(&copy);
    // Published so that the destructor can find and withdraw this very message.
    delivering_ = lParam;
    if (!stop_) MessageLoop::instance().send(window_, kCopyDataMessage, 0, lParam);
    delivering_ = 0;
    if (stop_) return;  // possibly withdrawn: the sender must not take it as handled
    const char reply = 1;
    // The one-byte reply goes out only after the procedure has returned. MSG_NOSIGNAL keeps a
    // vanished peer from raising SIGPIPE.
    [[maybe_unused]] auto sent = ::send(connection, &reply, 1, MSG_NOSIGNAL);
}

}  // namespace platform
