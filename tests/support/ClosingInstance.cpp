// The closing player of hand-off tests.
#include "tests/support/ClosingInstance.h"

#include "platform/messaging/TitleSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

ClosingInstance::ClosingInstance(const std::string& title) {
    sockaddr_un address{};
    // Binds the socket address that the title maps to, so a hand-off looking up this title
    // connects here.
    const socklen_t length = platform::titleSocketAddress(title, address);
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // On any failure fd_ stays -1: listening() is false, no thread starts, and the destructor does
    // nothing.
    if (fd_ < 0) return;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    taker_.start([this] {
        int peer;
        // Retries only on EINTR. Any other failure, such as the destructor's shutdown, ends the
        // thread without a packet.
        while ((peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
        }
        if (peer < 0) return;  // shut down before anyone came
        // Room for the largest copy-data block plus its 8-byte tag. A SOCK_SEQPACKET recv takes
        // one whole packet.
        std::vector<std::byte> bytes(platform::kMaxCopyDataSize + 8);
        ssize_t got;
        while ((got = recv(peer, bytes.data(), bytes.size(), 0)) < 0 && errno == EINTR) {
        }
        // A failed recv or an empty packet leaves the stored packet empty.
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        {
            std::lock_guard lock(mutex_);
            packet_ = std::move(bytes);
        }
        close(peer);  // no answer
    });
}

ClosingInstance::~ClosingInstance() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);  // wakes a taker still waiting in accept
    // Joined before close, so the thread never uses a closed descriptor.
    taker_.join();
    close(fd_);
}

std::vector<std::byte> ClosingInstance::packet() const {
    std::lock_guard lock(mutex_);
    return packet_;
}

}  // namespace testsupport
