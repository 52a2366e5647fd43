// Access unit boundaries from NAL unit types, ADTS frames from their headers.
#include "tests/support/ElementaryStreams.h"

#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

// The offset of the next start code (00 00 01) at or after `from`, or npos.
std::size_t findStartCode(const std::string& s, std::size_t from) {
    // Stops two bytes short of the end so s[i + 2] stays in range; a string shorter than three
    // bytes gives npos at once.
    for (std::size_t i = from; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i;
    return std::string::npos;
}

}  // namespace

std::vector<std::string> splitAccessUnits(const std::string& stream) {
    std::vector<std::string> units;
    std::size_t unitStart = std::string::npos;
    bool sawSlice = false;
    std::size_t at = findStartCode(stream, 0);
    while (at != std::string::npos) {
        // Include a fourth leading zero byte in this NAL's start code.
        const std::size_t nalStart = (at > 0 && stream[at - 1] == 0) ? at - 1 : at;
        const std::size_t header = at + 3;
        // A start code in the last three bytes has no header byte after it, so the scan ends and
        // the bytes from unitStart still go into the last unit below.
        if (header >= stream.size()) break;
        // In H.264 the low five bits of the NAL header byte are nal_unit_type: 1 is a non-IDR
        // slice and 5 an IDR slice.
        const int type = static_cast<unsigned char>(stream[header]) & 0x1F;
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice is the slice header's first field, Exp-Golomb coded, so a set top bit
        // means its value is 0, which opens a new picture; for example, a byte 0x88 after the
        // header gives 0.
        const bool firstSlice = slice && header + 1 < stream.size() && (static_cast<unsigned char>(stream[header + 1]) & 0x80);
        // Types 6 to 9 are SEI, SPS, PPS and the access unit delimiter. These only cut after a
        // slice, so for SPS, PPS, IDR, SPS, PPS, IDR the first SPS and PPS stay with the IDR they
        // precede and the second SPS opens unit two.
        const bool startsUnit = (sawSlice && (type == 6 || type == 7 || type == 8 || type == 9)) || (sawSlice && firstSlice);
        // The first NAL opens the first unit; any bytes before the first start code are dropped.
        if (unitStart == std::string::npos) {
            unitStart = nalStart;
        } else if (startsUnit) {
            units.push_back(stream.substr(unitStart, nalStart - unitStart));
            unitStart = nalStart;
            // Reset so the parameter sets that follow the cut join this new unit instead of each
            // cutting again.
            sawSlice = false;
        }
        if (slice) sawSlice = true;
        at = findStartCode(stream, header);
    }
    // The last unit runs to the end of the stream.
    if (unitStart != std::string::npos) units.push_back(stream.substr(unitStart));
    return units;
}

std::vector<std::string> accessUnitsOfFile(const std::string& path) { return splitAccessUnits(readFile(path)); }

}  // namespace testsupport

namespace testsupport {

std::vector<std::string> splitAdtsFrames(const std::string& stream) {
    std::vector<std::string> frames;
    std::size_t at = 0;
    // Seven bytes is the shortest ADTS header; a shorter tail ends the loop.
    while (at + 7 <= stream.size()) {
        const auto* header = reinterpret_cast<const unsigned char*>(stream.data() + at);
        // The 12-bit syncword 0xFFF must open every frame.
        if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) break;
        // frame_length spans three bytes: the low 2 bits of byte 3, all of byte 4 and the top 3
        // bits of byte 5, and it counts the header. For example, bytes 0x01, 0x20, 0x1F give 2048
        // + 256 + 0 = 2304.
        const std::size_t length = ((header[3] & 0x03u) << 11) | (header[4] << 3) | (header[5] >> 5);
        // A length under 7 cannot hold its own header and would stall `at`; a frame running past
        // the end is left out.
        if (length < 7 || at + length > stream.size()) break;
        frames.push_back(stream.substr(at, length));
        at += length;
    }
    return frames;
}

}  // namespace testsupport
