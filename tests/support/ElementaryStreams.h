// H.264 Annex B streams cut into access units and ADTS streams cut into frames, as a sender
// hands them to the engine.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The access units of an Annex B stream, each with its start codes. A new unit begins at an
// access unit delimiter, SEI, SPS or PPS after a slice, or at a slice whose first_mb_in_slice
// is 0.
std::vector<std::string> splitAccessUnits(const std::string& stream);

// The access units of a clip file made as a raw H.264 stream (ClipSpec container "h264").
std::vector<std::string> accessUnitsOfFile(const std::string& path);

}  // namespace testsupport

namespace testsupport {

// The frames of an ADTS stream (each with its header), cut by the 13-bit frame length of
// every header; stops at the first byte that does not start a whole frame.
std::vector<std::string> splitAdtsFrames(const std::string& stream);

}  // namespace testsupport
