// One RTP stream made by libavformat's RTP muxer: H.264 per RFC 6184, or AAC per RFC 3640
// with one access unit per packet behind a four-byte AU header section. The muxer starts
// from a random timestamp, so every datagram's timestamp (bytes 4 to 7) is rewritten to the
// one the caller gives for its frame; RTCP reports are not sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecParameters;
struct AVPacket;

namespace mediaserver {

class RtpPacketizer {
public:
    using Datagram = std::vector<uint8_t>;
    static constexpr int kMaxDatagram = 1472;

    RtpPacketizer() = default;
    ~RtpPacketizer();
    RtpPacketizer(const RtpPacketizer&) = delete;
    RtpPacketizer& operator=(const RtpPacketizer&) = delete;

    bool open(const AVCodecParameters* parameters, int payloadType, std::string& error);

    // Packetizes one frame; the datagrams made now are appended to `out`. All carry
    // `timestamp`. The AAC muxer sends a frame when the next one arrives, so for audio
    // the datagram made now is the previous frame's and carries that frame's timestamp.
    bool write(AVPacket* frame, uint32_t timestamp, std::vector<Datagram>& out);

    // Forgets the frame the AAC muxer still holds (after a seek it is stale).
    void discardHeldFrame() { heldValid_ = false; }

private:
    static int collect(void* opaque, uint8_t* data, int size);

    AVFormatContext* muxer_ = nullptr;
    AVIOContext* io_ = nullptr;
    bool lagging_ = false;  // AAC: datagrams carry the previous frame
    int64_t feed_ = 0;      // the muxer's own monotonic time line
    uint32_t current_ = 0;
    uint32_t held_ = 0;
    bool heldValid_ = false;
    std::vector<Datagram>* out_ = nullptr;
};

}  // namespace mediaserver
