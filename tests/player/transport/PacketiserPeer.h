// Real RTP packetisers as peers of the assembler tests: a command (ffmpeg's RTP muxer,
// GStreamer's payloaders) sends to a loopback UDP socket of the test, whose datagrams are
// collected once the command has ended.
#pragma once

#include "tests/player/transport/RtpPackets.h"

#include <string>
#include <vector>

namespace rtptest {

// Runs `command` with every "PORT" replaced by the port of a fresh socket on 127.0.0.1 and
// returns the datagrams it received, in arrival order. Throws when the command fails.
std::vector<Bytes> captureDatagrams(const std::string& command);

}  // namespace rtptest
