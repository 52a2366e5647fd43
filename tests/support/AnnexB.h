// H.264 Annex B byte streams cut into access units, as a sender hands them to the engine.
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
