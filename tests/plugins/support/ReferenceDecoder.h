// What libavcodec itself makes of a stream's packets, decoded as the plug-in is meant to
// (one thread, the caller's; coded size, no cropping), as the oracle of the plug-in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/MediaPackets.h"

namespace plugintest {

// A checksum of one packed picture.
size_t pictureChecksum(const uint8_t* data, size_t size);

struct ReferencePictures {
    std::vector<size_t> checksums;  // every picture in output order, the held-back ones last
    int decodedWidth = 0;
    int decodedHeight = 0;
};

// Decodes every packet (then drains the decoder) and lays each picture out as the
// contract's packed YUV 4:2:0 at width x height: the overlap with the decoded picture, the
// rest black (Y 16, U and V 128).
ReferencePictures referencePictures(const testsupport::StreamPackets& stream,
                                    const std::vector<uint8_t>& extradata, int width, int height);

// The number of 16-bit samples (over all channels) libavcodec decodes from the packets.
int64_t referenceSampleCount(const testsupport::StreamPackets& stream);

// The frequency of a tone in interleaved 16-bit PCM, from the first channel's upward
// crossings of zero.
double toneFrequency(const std::vector<int16_t>& samples, int channels, int rate);

}  // namespace plugintest
