// A socket descriptor owned by one object, and the few socket operations the simulator
// needs: bound TCP and UDP sockets on an IPv4 address, bounded exact reads that
// give up when asked to stop, and complete writes.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <string>

namespace mediaserver {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void close();
    // Wakes a thread blocked on this socket; the descriptor stays open.
    void shutdownBoth() const;

    // A TCP socket bound to address:port, not listening yet (connections are refused).
    static Socket bindTcp(const std::string& address, int port, std::string& error);
    // A UDP socket bound to address:port (0: any free port).
    static Socket bindUdp(const std::string& address, int port, std::string& error);

private:
    int fd_ = -1;
};

// Reads exactly `size` bytes. Polls in short steps and gives up (false) when `keepGoing`
// turns false, on end of stream and on error.
bool readExact(int fd, void* buffer, std::size_t size, const std::function<bool()>& keepGoing);
// Writes all bytes (MSG_NOSIGNAL); false on error.
bool writeAll(int fd, const void* data, std::size_t size);
// "a.b.c.d:port"
std::string describe(const sockaddr_in& address);
// The local port a socket is bound to, 0 when unknown.
int localPort(int fd);

}  // namespace mediaserver
