// The clip maker gives a real, cached clip.
#include "tests/support/MediaClips.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(MediaClipsTest, MakesACachedClipOnce) {
    testsupport::ClipSpec spec;
    spec.seconds = 0.4;
    const std::string first = testsupport::makeClip(spec);
    EXPECT_GT(std::filesystem::file_size(first), 1000u);
    EXPECT_EQ(testsupport::makeClip(spec), first);
}
