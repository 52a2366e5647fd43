// Pictures that are not of one small size, as the user sees them in the pane: a course's clip
// after a smaller one and a live stream after its picture size changed are shown whole (not
// their top-left corner enlarged), and a 4K course shows its picture.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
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

// The server's camera source changes from 640 x 360 to 1280 x 720 after 3 s. A lime box sits
// in the middle of each picture's top-left quarter: the live pane shows red, then blue, and
// never the lime that fills the pane when only that quarter is shown, enlarged.
TEST(PictureSizeLive, AStreamWhoseSizeChangesShowsTheNewSizeWhole) {
    testsupport::ClipSpec small;
    small.width = 640;
    small.height = 360;
    small.seconds = 3;
    small.background = "red";
    small.extra = "-vf drawbox=x=iw/8:y=ih/8:w=iw/4:h=ih/4:color=lime:t=fill";
    testsupport::ClipSpec large = small;
    large.width = 1280;
    large.height = 720;
    large.seconds = 30;
    large.background = "blue";
    testsupport::MediaServerConfig config;
    config.liveMedia = testsupport::makeJoinedClip(small, large, 24000);
    config.webPort = 0;
    testsupport::MediaServerProcess server(config);
    PlayerDesktop desktop;
    auto player = desktop.start({"1#" + server.address() + "#1024#x#1"});
    std::vector<std::uint32_t> seen{0};
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::uint32_t colour = desktop.mainColour(PlayerDesktop::paneMiddle());
            if ((colour == kRed || colour == kLime || colour == kBlue) && colour != seen.back()) seen.push_back(colour);
            return colour == kBlue;
        },
        kLimit))
        << desktop.program().log();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, kRed, kBlue}));
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

}  // namespace
