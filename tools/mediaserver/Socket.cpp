// Socket helpers over POSIX sockets.
#include "tools/mediaserver/Socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mediaserver {

// Closing this socket's descriptor first and then taking the other's keeps one owner per
// descriptor; the self-check matters because closing first would otherwise destroy the descriptor
// being moved in.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Hands the descriptor to the caller and leaves this object at -1, so neither close() nor the
// destructor will close it afterwards.
int Socket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    // The reset to -1 runs even when nothing was open, so repeated close() calls (and the
    // destructor after one) do nothing.
    fd_ = -1;
}

void Socket::shutdownBoth() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

namespace {

// The port is cast to 16 bits before network byte order, so for example 65536 wraps to 0. Only a
// dotted IPv4 literal parses; a host name makes inet_pton return 0 and this returns false.
bool fillAddress(const std::string& address, int port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

// Each failure sets `error` and returns a default Socket, which is not valid(). SOCK_CLOEXEC keeps
// the descriptor out of any child process.
Socket bound(int type, const std::string& address, int port, std::string& error) {
    sockaddr_in where{};
    if (!fillAddress(address, port, where)) {
        error = "bad address " + address;
        return {};
    }
    Socket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return {};
    }
    const int one = 1;
    // SO_REUSEADDR lets a restart bind a port still in TIME_WAIT; its result is not checked.
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        // errno is saved and restored because building the message may change it, and callers can
        // still read the bind error.
        const int code = errno;
        error = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(code);
        errno = code;
        return {};
    }
    return socket;
}

}  // namespace

Socket Socket::bindTcp(const std::string& address, int port, std::string& error) {
    return bound(SOCK_STREAM, address, port, error);
}

Socket Socket::bindUdp(const std::string& address, int port, std::string& error) {
    return bound(SOCK_DGRAM, address, port, error);
}

// Checking keepGoing before every 50 ms poll means a stop request is noticed within about 50 ms
// even when no data arrives. Poll timeouts and interruptions just retry. End of stream returns
// false, with any bytes already read left in the buffer.
bool readExact(int fd, void* buffer, std::size_t size, const std::function<bool()>& keepGoing) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (!keepGoing()) return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 50);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = ::recv(fd, out + done, size - done, 0);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Only EINTR is retried, so on a non-blocking socket EAGAIN fails the write. MSG_NOSIGNAL turns a
// closed peer into an EPIPE error instead of SIGPIPE.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t sent = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

std::string describe(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// After binding to port 0, this reads back the port the kernel chose.
int localPort(int fd) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
    return ntohs(where.sin_port);
}

}  // namespace mediaserver
