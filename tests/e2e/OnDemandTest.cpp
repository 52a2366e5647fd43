// A recorded file played on demand as a student meets it: a lost control connection takes the
// play up again where it was, and the file's end shows its last picture, the play bar at its
// end and a play button that starts the file again.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XWindowProbe.h"

using e2e::Area;
using e2e::kLimit;
using e2e::PlayerDesktop;
using testsupport::waitUntil;

namespace {

constexpr std::uint32_t kRed = 0xC00000;
constexpr std::uint32_t kBlue = 0x0000C0;
constexpr std::uint32_t kLime = 0x00C000;

// A plain red file whose pictures turn `colour` from the one `when` names on (an ffmpeg
// expression of t, the time, or n, the picture number), as the server's recordings are: H.264
// High with B-frames (the decoder keeps pictures back) and AAC-LC at 24000 Hz.
std::string ColourChangeClip(double seconds, const std::string& colour, const std::string& when) {
    testsupport::ClipSpec spec;
    spec.seconds = seconds;
    spec.background = "red";
    spec.profile = "high";
    spec.bframes = 2;
    spec.audioRate = 24000;
    spec.extra = "-vf \"drawbox=x=0:y=0:w=iw:h=ih:color=" + colour + ":t=fill:enable=" + when + "\"";
    return testsupport::makeClip(spec);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::uint32_t PaneColour(const PlayerDesktop& desktop) { return desktop.mainColour(PlayerDesktop::paneMiddle()); }

// The file position (seconds) of the last picture the server sent in `session`.
double LastSent(const testsupport::MediaServerProcess& server, const std::string& session) {
    const auto sent = server.requests("sent", {{"session", session}});
    return sent.empty() ? -1 : std::stod(sent.back().field("position"));
}

// The play button of the control row, clicked as a user does.
bool ClickPlayButton(const PlayerDesktop& desktop) {
    const std::size_t clicks = desktop.logCount("Enter Func CMainWindow::OnEventPlayBtnClick") + 1;
    return testsupport::xdotool("mousemove 40 " + std::to_string(PlayerDesktop::kHeight - 15) + " click 1") &&
           desktop.waitForLog("Enter Func CMainWindow::OnEventPlayBtnClick", clicks);
}

Area PlayButton() { return {25, PlayerDesktop::kHeight - 25, 55, PlayerDesktop::kHeight - 8}; }

class OnDemandTest : public ::testing::Test {
protected:
    PlayerDesktop desktop_;
};

TEST_F(OnDemandTest, ALostConnectionGoesOnWhereThePlayWas) {
    // Red for 4 s, then blue; the server closes every control connection 6 s after it came.
    const std::string clip = ColourChangeClip(20, "blue", "gte(t\\,4)");
    testsupport::MediaServerConfig config;
    config.vodFolder = FolderOf(clip);
    config.flags = {"--close-after", "6", "--log-sends"};
    testsupport::MediaServerProcess server(config);
    auto player = desktop_.start({"3#" + server.address() + "#0#" + NameOf(clip) + "#0"});
    ASSERT_TRUE(waitUntil([&] { return PaneColour(desktop_) == kBlue; }, kLimit)) << desktop_.program().log();

    const auto closed = server.waitForRequest("close", {{"reason", "fault"}}, kLimit);
    ASSERT_TRUE(closed) << desktop_.program().log();
    const double reached = LastSent(server, closed->field("session"));
    const auto login = server.waitForRequest("control", {{"code", "35101"}}, kLimit, 2);
    ASSERT_TRUE(login) << desktop_.program().log();
    // The new session is asked to go on at the place reached, not from the file's start.
    const auto seek = server.waitForRequest("control", {{"code", "35106"}, {"oper", "3"}}, kLimit);
    ASSERT_TRUE(seek) << desktop_.program().log();
    const int seekTo = std::stoi(seek->field("seek"));
    EXPECT_GE(seekTo, reached - 2) << reached;
    EXPECT_LE(seekTo, reached) << reached;

    // Once the new session sends from there, the picture is the one of that place (blue),
    // not the red of the file's first seconds.
    const std::string session = std::to_string(std::stoi(closed->field("session")) + 1);
    ASSERT_TRUE(server.waitForRequest("media", {{"session", session}, {"state", "seek"}}, kLimit));
    EXPECT_TRUE(waitUntil([&] { return LastSent(server, session) >= seekTo + 1.5; }, kLimit));
    EXPECT_EQ(PaneColour(desktop_), kBlue) << desktop_.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

TEST_F(OnDemandTest, TheEndShowsTheLastPictureAndPlayStartsTheFileAgain) {
    // 5 s of red pictures; the last one of the 125 is lime.
    const std::string clip = ColourChangeClip(5, "lime", "gte(n\\,124)");
    testsupport::MediaServerConfig config;
    config.vodFolder = FolderOf(clip);
    testsupport::MediaServerProcess server(config);
    auto player = desktop_.start({"3#" + server.address() + "#0#" + NameOf(clip) + "#0"});
    ASSERT_TRUE(waitUntil([&] { return PaneColour(desktop_) == kRed; }, kLimit)) << desktop_.program().log();
    const auto playing = desktop_.pixels(PlayButton());

    ASSERT_TRUE(server.waitForRequest("media", {{"state", "ended"}}, kLimit));
    EXPECT_TRUE(waitUntil([&] { return PaneColour(desktop_) == kLime; }, kLimit)) << desktop_.program().log();
    ASSERT_TRUE(desktop_.waitForLog("Exit Func CMainWindow::OnPlayEnded")) << desktop_.program().log();
    // The play bar at its end: the thumb at the slider's right end, the play button's other look.
    EXPECT_TRUE(waitUntil([&] { return std::abs(desktop_.thumbX() - PlayerDesktop::sliderX(1.0)) <= 12; }, kLimit))
        << desktop_.thumbX();
    EXPECT_NE(desktop_.pixels(PlayButton()), playing);

    ASSERT_TRUE(ClickPlayButton(desktop_));
    const auto again = server.waitForRequest("control", {{"code", "35106"}, {"oper", "3"}}, kLimit);
    ASSERT_TRUE(again) << desktop_.program().log();
    EXPECT_EQ(again->field("seek"), "0");
    EXPECT_TRUE(waitUntil([&] { return PaneColour(desktop_) == kRed; }, kLimit)) << desktop_.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

}  // namespace
