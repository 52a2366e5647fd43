// Helpers of the transport tests: RTP packets built by hand and the NAL units of an Annex B
// stream read from a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtptest {

using Bytes = std::vector<std::uint8_t>;

// An RTP packet: version 2 (or `version`), `csrcCount` zero CSRC entries, then the payload.
Bytes rtpPacket(std::uint16_t seq, std::uint32_t timestamp, bool marker, const Bytes& payload,
                int csrcCount = 0, int version = 2);

// An aggregation packet (STAP-A) of the given units, each behind its 16-bit size.
Bytes stapA(const std::vector<Bytes>& units);

// FU-A fragments of one NAL unit (header byte included), each carrying at most `chunk` bytes.
std::vector<Bytes> fuA(const Bytes& nal, std::size_t chunk);

Bytes withStartCode(const Bytes& nal);
Bytes concat(const std::vector<Bytes>& parts);

// The NAL units (without start codes) of an Annex B byte stream.
std::vector<Bytes> annexBUnits(const Bytes& stream);
Bytes readBytes(const std::string& path);

}  // namespace rtptest
