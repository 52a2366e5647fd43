// Test-side UDP channels.
#include "tests/tools/mediaserver/UdpReceiver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace mediaservertest {

// Needs the 12-byte fixed header and version bits equal to 2. Payload type is the low 7 bits of
// byte 1 and marker its top bit; sequence and timestamp are big-endian. The low 4 bits of byte 0
// count 4-byte CSRC entries, e.g. byte 0 = 0x82 gives version 2 and 12 + 8 = 20 header bytes.
std::optional<RtpHeader> parseRtp(const Datagram& datagram) {
    if (datagram.size() < 12 || (datagram[0] >> 6) != 2) return std::nullopt;
    RtpHeader header;
    header.payloadType = datagram[1] & 0x7F;
    header.marker = (datagram[1] & 0x80) != 0;
    header.sequence = static_cast<uint16_t>(datagram[2] << 8 | datagram[3]);
    // The first byte is widened to uint32 before shifting by 24, so a set top bit does not
    // overflow int.
    header.timestamp = static_cast<uint32_t>(datagram[4]) << 24 | datagram[5] << 16 | datagram[6] << 8 | datagram[7];
    header.headerLength = 12 + 4 * (datagram[0] & 0x0F);
    // A CSRC count that claims more bytes than arrived gives nullopt.
    if (header.headerLength > datagram.size()) return std::nullopt;
    return header;
}

UdpReceiver::UdpReceiver(int port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) throw std::runtime_error("bind failed");
    const int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t length = sizeof where;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
}

UdpReceiver::~UdpReceiver() { ::close(fd_); }

// Hello is four 0xFE bytes, then sessionId little-endian, e.g. 258 gives FE FE FE FE 02 01 00 00.
// It is sent from this bound socket.
void UdpReceiver::sendHello(int sessionId, const std::string& serverAddress, int serverPort) const {
    uint8_t hello[8] = {0xFE, 0xFE, 0xFE, 0xFE};
    for (int i = 0; i < 4; ++i) hello[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(sessionId) >> (8 * i));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(serverPort));
    inet_pton(AF_INET, serverAddress.c_str(), &to.sin_addr);
    ::sendto(fd_, hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Poll returns nullopt unless exactly one descriptor is ready, covering both timeout and error.
// The 65536-byte buffer fits any UDP payload and is then shrunk to the bytes read.
std::optional<Datagram> UdpReceiver::receive(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    Datagram datagram(65536);
    const ssize_t got = ::recv(fd_, datagram.data(), datagram.size(), 0);
    if (got < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(got));
    return datagram;
}

// The remaining time is recomputed every round, so the whole call stays within `duration` however
// many datagrams arrive; a timed-out receive simply loops to the deadline check.
std::vector<Datagram> UdpReceiver::collect(std::chrono::milliseconds duration) {
    std::vector<Datagram> all;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (auto datagram = receive(left)) all.push_back(std::move(*datagram));
    }
    return all;
}

void UdpReceiver::drain() {
    // A zero timeout makes poll return at once, so the loop ends at the first empty queue.
    while (receive(std::chrono::milliseconds(0))) {
    }
}

// The base is even and lies in 30000..59998. All four ports are bound at once; any bind failure
// throws, and the sockets already made close on unwinding. On success all four close on return, so
// the ports are only known free at that moment. It gives up after 200 attempts.
int freePortQuad() {
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 30000 + 2 * static_cast<int>(random() % 15000);
        try {
            UdpReceiver a(base), b(base + 1), c(base + 2), d(base + 3);
            return base;
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("no four free UDP ports");
}

}  // namespace mediaservertest
