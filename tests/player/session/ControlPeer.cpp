// The loopback control peer over POSIX sockets.
#include "tests/player/session/ControlPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Appends the low byte first, so 0x00000102 becomes 02 01 00 00.
void putLittleEndian32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The bytes are unsigned char, so no byte is sign-extended before it is shifted.
std::uint32_t getLittleEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

ControlPeer::ControlPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zero-initialised port asks the kernel for a free one, which is read back with
    // getsockname below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // listener_ is tested first, so bind is never called on a failed socket.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 4) != 0)
        throw std::runtime_error("ControlPeer: cannot listen on 127.0.0.1");
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

ControlPeer::~ControlPeer() {
    disconnect();
    if (listener_ >= 0) close(listener_);
}

bool ControlPeer::accept(int timeoutMs) {
    // Any earlier connection is closed first, even when no new one arrives.
    disconnect();
    pollfd waiter{listener_, POLLIN, 0};
    // poll gives 1 only when the listener is readable; a timeout (0) or an error (-1) gives false.
    if (poll(&waiter, 1, timeoutMs) != 1) return false;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) return false;
    const int on = 1;
    // Disabling Nagle's algorithm sends small frames and sendRaw pieces at once instead of merging
    // them into one segment.
    setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return true;
}

void ControlPeer::disconnect() {
    if (connection_ >= 0) close(connection_);
    // Setting -1 marks that there is no connection, so a second call does nothing.
    connection_ = -1;
}

// For example, frame("ab", "c") gives 02 00 00 00 01 00 00 00 'a' 'b' 'c'.
std::string ControlPeer::frame(const std::string& body, const std::string& trailer) {
    std::string bytes;
    putLittleEndian32(bytes, static_cast<std::uint32_t>(body.size()));
    putLittleEndian32(bytes, static_cast<std::uint32_t>(trailer.size()));
    return bytes + body + trailer;
}

void ControlPeer::sendRaw(const std::string& bytes, std::size_t piece) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t length = piece == 0 ? bytes.size() - offset : std::min(piece, bytes.size() - offset);
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t sent = send(connection_, bytes.data() + offset, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            // An interrupted send is retried; any other failure, or a return of 0, stops silently
            // and leaves the rest unsent.
            if (sent < 0 && errno == EINTR) continue;
            return;
        }
        offset += static_cast<std::size_t>(sent);
        // The pause comes only between pieces, never after the last one.
        if (piece != 0 && offset < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ControlPeer::sendFrame(const std::string& body, const std::string& trailer) { sendRaw(frame(body, trailer)); }

bool ControlPeer::readExactly(void* buffer, std::size_t length, int timeoutMs) {
    auto* out = static_cast<char*>(buffer);
    // One deadline covers the whole read, so each poll waits only for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A zero length skips the loop and returns true at once, so an empty body or trailer reads
    // without waiting.
    while (length > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiter{connection_, POLLIN, 0};
        if (left.count() <= 0 || poll(&waiter, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t got = recv(connection_, out, length, 0);
        // A return of 0 means the peer closed the connection.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> ControlPeer::readFrame(int timeoutMs) {
    unsigned char head[8];
    if (!readExactly(head, sizeof(head), timeoutMs)) return std::nullopt;
    std::string body(getLittleEndian32(head), '\0');
    std::string trailer(getLittleEndian32(head + 4), '\0');
    // The body and the trailer each get their own full timeoutMs, so one frame can take up to
    // three times the limit.
    if (!readExactly(body.data(), body.size(), timeoutMs) || !readExactly(trailer.data(), trailer.size(), timeoutMs))
        return std::nullopt;
    return body;
}

std::optional<std::string> ControlPeer::readRaw(std::size_t length, int timeoutMs) {
    std::string bytes(length, '\0');
    if (!readExactly(bytes.data(), length, timeoutMs)) return std::nullopt;
    return bytes;
}

bool ControlPeer::anyBytes(int timeoutMs) {
    pollfd waiter{connection_, POLLIN, 0};
    if (poll(&waiter, 1, timeoutMs) != 1) return false;
    char probe;
    // MSG_PEEK leaves the byte for a later read; a closed peer gives 0, so the result is false.
    return recv(connection_, &probe, 1, MSG_PEEK) > 0;
}
