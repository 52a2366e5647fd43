// Collecting a packetiser's datagrams on loopback.
#include "tests/player/transport/PacketiserPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rtptest {

std::vector<Bytes> captureDatagrams(const std::string& command) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // Room for a whole short clip: the command has sent everything before the test reads.
    const int size = 8 << 20;
    // SO_RCVBUFFORCE raises the receive buffer beyond the usual limit where the process is allowed
    // to; its result is not checked.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
    // Value-initialised, so the port is zero: bind lets the kernel pick a free loopback port,
    // which getsockname then reads back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("bind");
    }
    std::string line = command;
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Each "PORT" is replaced in turn; the search resumes at the replacement, whose digits hold no
    // "PORT", so a command naming the port twice gets it twice.
    for (auto at = line.find("PORT"); at != std::string::npos; at = line.find("PORT", at)) line.replace(at, 4, port);
    // std::system returns only after the command has ended, so all its datagrams already sit in
    // the socket's buffer.
    if (std::system(line.c_str()) != 0) {
        close(fd);
        throw std::runtime_error("failed: " + line);
    }
    std::vector<Bytes> datagrams;
    pollfd waiter{fd, POLLIN, 0};
    Bytes buffer(65536);
    // Reading stops after 300 ms with nothing queued; each recv takes one datagram, and the 64 KiB
    // buffer holds any UDP payload.
    while (poll(&waiter, 1, 300) == 1) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) break;
        datagrams.emplace_back(buffer.begin(), buffer.begin() + received);
    }
    close(fd);
    return datagrams;
}

}  // namespace rtptest
