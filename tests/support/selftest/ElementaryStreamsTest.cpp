// Access units and ADTS frames cut from real clips made with ffmpeg.
#include "tests/support/ElementaryStreams.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(ElementaryStreamsTest, CutsOneAccessUnitPerPictureEvenWithSlices) {
    for (int slices : {1, 4}) {
        testsupport::ClipSpec spec;
        spec.seconds = 0.4;  // ten pictures at 25 frames a second
        spec.slices = slices;
        spec.audioRate = 0;
        spec.container = "h264";
        const auto units = testsupport::accessUnitsOfFile(testsupport::makeClip(spec));
        ASSERT_EQ(units.size(), 10u) << slices << " slices";
        // The first unit carries the parameter sets, every unit starts with a start code.
        EXPECT_EQ(units[0].substr(0, 5), std::string("\0\0\0\1\x67", 5));
        for (const auto& unit : units)
            EXPECT_TRUE(unit.compare(0, 3, std::string("\0\0\1", 3)) == 0 ||
                        unit.compare(0, 4, std::string("\0\0\0\1", 4)) == 0);
    }
}

TEST(ElementaryStreamsTest, CutsAdtsFramesByTheirLength) {
    testsupport::ClipSpec spec;
    spec.video = false;
    spec.audioRate = 44100;
    spec.seconds = 1.0;
    spec.container = "adts";
    const std::string stream = testsupport::readFile(testsupport::makeClip(spec));
    const auto frames = testsupport::splitAdtsFrames(stream);
    EXPECT_NEAR(static_cast<double>(frames.size()), 44100.0 / 1024.0, 3.0);
    size_t total = 0;
    for (const auto& frame : frames) total += frame.size();
    EXPECT_EQ(total, stream.size());
    EXPECT_TRUE(testsupport::splitAdtsFrames(stream.substr(0, 6)).empty());
}
