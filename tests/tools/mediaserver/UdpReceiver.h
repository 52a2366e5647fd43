// A UDP socket on 127.0.0.1 standing in for one of the player's data channels in the
// simulator's tests: it sends the hello datagram and collects what arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mediaservertest {

using Datagram = std::vector<uint8_t>;

struct RtpHeader {
    int payloadType = -1;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::size_t headerLength = 0;
};

// The fixed header of an RTP packet; nullopt when the datagram is not RTP version 2.
std::optional<RtpHeader> parseRtp(const Datagram& datagram);

class UdpReceiver {
public:
    explicit UdpReceiver(int port = 0);  // 0: any free port
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    void sendHello(int sessionId, const std::string& serverAddress, int serverPort) const;
    std::optional<Datagram> receive(std::chrono::milliseconds timeout);
    // Everything that arrives within `duration`.
    std::vector<Datagram> collect(std::chrono::milliseconds duration);
    // Reads and drops what is queued now.
    void drain();

private:
    int fd_ = -1;
    int port_ = 0;
};

// Four consecutive free UDP ports starting at an even one (video RTP and RTCP, audio RTP
// and RTCP, as an SDP reader binds them); the first of them.
int freePortQuad();

}  // namespace mediaservertest
