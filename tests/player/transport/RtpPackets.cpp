// RTP packets and Annex B units for the transport tests.
#include "tests/player/transport/RtpPackets.h"

#include <fstream>
#include <iterator>

namespace rtptest {

Bytes rtpPacket(std::uint16_t seq, std::uint32_t timestamp, bool marker, const Bytes& payload, int csrcCount,
                int version) {
    // First byte: version in the top two bits, CSRC count in the low four, padding and extension
    // off; second: marker bit over payload type 96; then sequence number and timestamp big-endian
    // and a fixed SSRC.
    Bytes packet = {static_cast<std::uint8_t>((version << 6) | csrcCount),
                    static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                    static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
                    static_cast<std::uint8_t>(timestamp >> 24), static_cast<std::uint8_t>(timestamp >> 16),
                    static_cast<std::uint8_t>(timestamp >> 8), static_cast<std::uint8_t>(timestamp),
                    0x12, 0x34, 0x56, 0x78};
    // Appends the zero CSRC words, 4 bytes each: csrcCount 2 makes a 20-byte header before the
    // payload.
    packet.resize(packet.size() + 4 * csrcCount, 0);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes stapA(const std::vector<Bytes>& units) {
    // NAL type 24 with the F and NRI bits zero; each unit's size must fit in 16 bits.
    Bytes packet = {24};
    for (const auto& unit : units) {
        packet.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
        packet.push_back(static_cast<std::uint8_t>(unit.size()));
        packet.insert(packet.end(), unit.begin(), unit.end());
    }
    return packet;
}

std::vector<Bytes> fuA(const Bytes& nal, std::size_t chunk) {
    std::vector<Bytes> fragments;
    // The indicator keeps the unit's F and NRI bits with type 28, while each fragment header
    // carries the unit's own type.
    const std::uint8_t indicator = static_cast<std::uint8_t>((nal[0] & 0xE0) | 28);
    // The unit's header byte is not copied: a 10-byte unit with chunk 4 gives fragments of 4, 4
    // and 1 bytes from offsets 1, 5 and 9, the start bit on the first, the end bit on the last,
    // both when one fragment holds all.
    for (std::size_t offset = 1; offset < nal.size(); offset += chunk) {
        const std::size_t end = std::min(nal.size(), offset + chunk);
        std::uint8_t header = nal[0] & 0x1F;
        if (offset == 1) header |= 0x80;
        if (end == nal.size()) header |= 0x40;
        Bytes fragment = {indicator, header};
        fragment.insert(fragment.end(), nal.begin() + static_cast<long>(offset), nal.begin() + static_cast<long>(end));
        fragments.push_back(fragment);
    }
    return fragments;
}

Bytes withStartCode(const Bytes& nal) {
    Bytes out = {0, 0, 0, 1};
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Bytes before the first start code are dropped and zeros before each later one trimmed: 00 00 00
// 01 67 AA 00 00 01 68 gives the units 67 AA and 68.
std::vector<Bytes> annexBUnits(const Bytes& stream) {
    std::vector<Bytes> units;
    std::size_t start = std::string::npos;
    std::size_t i = 0;
    while (i + 3 <= stream.size()) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != std::string::npos) {
                std::size_t end = i;
                while (end > start && stream[end - 1] == 0) --end;
                units.emplace_back(stream.begin() + static_cast<long>(start), stream.begin() + static_cast<long>(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit runs to the end of the stream, untrimmed.
    if (start != std::string::npos && start < stream.size())
        units.emplace_back(stream.begin() + static_cast<long>(start), stream.end());
    return units;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace rtptest
