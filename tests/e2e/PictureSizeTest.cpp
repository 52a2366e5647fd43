// Courses whose pictures are not of one small size, as the user sees them in the pane: a clip
// after a smaller one is shown whole (not its top-left corner enlarged), and a 4K course shows
// its picture.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using e2e::kLimit;
using e2e::PlayerDesktop;
using testsupport::waitUntil;

namespace {

constexpr std::uint32_t kRed = 0xC00000;
constexpr std::uint32_t kLime = 0x00C000;
constexpr std::uint32_t kBlue = 0x0000C0;

struct ClipPicture {
    int width, height;
    const char* background;
};

struct SizeCase {
    const char* name;
    std::vector<ClipPicture> clips;
    // The colour the pane's middle shows last, once the last clip plays.
    std::uint32_t lastColour;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

// Every clip but the first has a lime box in its top-left corner, a sixteenth of its picture:
// the pane shows the clip's own background in its middle only when the picture is whole.
TEST_P(PictureSize, TheLastClipShowsWhole) {
    testsupport::TempDir dir;
    std::vector<testsupport::CourseClip> clips;
    for (std::size_t i = 0; i < GetParam().clips.size(); ++i) {
        const ClipPicture& picture = GetParam().clips[i];
        testsupport::ClipSpec spec;
        spec.width = picture.width;
        spec.height = picture.height;
        spec.seconds = 1;
        spec.background = picture.background;
        spec.audioRate = 24000;
        if (i > 0) spec.extra = "-vf drawbox=x=0:y=0:w=iw/4:h=ih/4:color=lime:t=fill -b:v 200k";
        clips.push_back({testsupport::makeClip(spec), 1});
    }
    PlayerDesktop desktop;
    auto player = desktop.start({testsupport::makeCourse(dir.path(), clips)});
    std::vector<std::uint32_t> seen{0};
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::uint32_t colour = desktop.mainColour(PlayerDesktop::paneMiddle());
            if ((colour == kRed || colour == kLime || colour == kBlue) && colour != seen.back()) seen.push_back(colour);
            return colour == GetParam().lastColour;
        },
        kLimit))
        << desktop.program().log();
    for (std::uint32_t colour : seen) EXPECT_NE(colour, kLime) << "a corner of the picture filled the pane";
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

INSTANTIATE_TEST_SUITE_P(Courses, PictureSize,
                         ::testing::Values(SizeCase{"SmallThenLargeClip", {{160, 120, "red"}, {640, 360, "blue"}}, kBlue},
                                           SizeCase{"FourKClip", {{3840, 2160, "red"}}, kRed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
