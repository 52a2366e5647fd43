// The packets of one stream of a clip, read with libavformat the way the player's sources
// deliver them: H.264 as Annex B access units with parameter sets in band (through
// h264_mp4toannexb), AAC as raw frames without an ADTS header, other codecs as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct StreamPackets {
    int codecId = 0;  // AVCodecID
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int blockAlign = 0;
    int64_t bitRate = 0;
    std::vector<uint8_t> extradata;             // the stream's own codec set-up bytes
    std::vector<std::vector<uint8_t>> packets;  // in decoding order
};

// The first video (or audio) stream of the clip at `path`; throws std::runtime_error when
// the clip cannot be read or has no such stream.
StreamPackets readStreamPackets(const std::string& path, bool video);

// The NAL unit types of an Annex B access unit, in order.
std::vector<int> nalUnitTypes(const std::vector<uint8_t>& accessUnit);

// The NAL units of an Annex B access unit whose types are in `types`, each with a 4-byte
// start code, in order.
std::vector<uint8_t> keepNalUnits(const std::vector<uint8_t>& accessUnit, const std::vector<int>& types);

}  // namespace testsupport
