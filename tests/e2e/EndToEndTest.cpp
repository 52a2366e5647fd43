// The whole system as a user meets it: the built player started as a process on a private X
// server, the media server simulator on loopback, later starts handing requests over, what
// the user sees (the pane's pixels, the texts of the control row) and hears (SDL's disk
// driver output), and the terminal that started it left quiet.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using e2e::kLimit;
using e2e::PlayerDesktop;
using testsupport::waitUntil;

namespace {

// The lesson the simulator serves: a moving test picture with a tone, as the server's
// recordings are (H.264 and stereo AAC-LC at 24000 Hz).
std::string LessonClip(double seconds = 20) {
    testsupport::ClipSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.seconds = seconds;
    spec.audioRate = 24000;
    spec.toneHz = 440;
    return testsupport::makeClip(spec);
}

testsupport::MediaServerConfig ServerConfig() {
    testsupport::MediaServerConfig config;
    config.liveMedia = LessonClip();
    config.vodFolder = config.liveMedia.substr(0, config.liveMedia.rfind('/'));
    return config;
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A local course of plain-coloured clips, one colour a clip.
std::string ColourCourse(const testsupport::TempDir& dir, const std::vector<std::string>& colours, int seconds) {
    std::vector<testsupport::CourseClip> clips;
    for (const std::string& colour : colours) {
        testsupport::ClipSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.seconds = seconds;
        spec.background = colour;
        spec.audioRate = 24000;
        clips.push_back({testsupport::makeClip(spec), seconds});
    }
    return testsupport::makeCourse(dir.path(), clips);
}

// The picture is shown: most of the pane's middle is coloured.
bool PictureShown(const PlayerDesktop& desktop) { return desktop.colouredShare(PlayerDesktop::paneMiddle()) > 0.3; }

class EndToEndTest : public ::testing::Test {
protected:
    PlayerDesktop desktop_;
};

struct PlayCase {
    const char* name;
    int playType;
};

class EndToEndPlay : public EndToEndTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(EndToEndPlay, FirstPictureSoundAndForRecordedPlayTheRunningTime) {
    std::unique_ptr<testsupport::MediaServerProcess> server;
    testsupport::TempDir courseDir;
    std::string command;
    const int type = GetParam().playType;
    if (type == 4) {
        command = ColourCourse(courseDir, {"red", "blue"}, 10);
    } else {
        server = std::make_unique<testsupport::MediaServerProcess>(ServerConfig());
        command = type == 1 ? "1#" + server->address() + "#1024#x#1"
                            : "3#" + server->address() + "#0#" + FileName(LessonClip()) + "#0";
    }
    auto player = desktop_.start({command});
    EXPECT_TRUE(waitUntil([&] { return PictureShown(desktop_); }, kLimit)) << desktop_.program().log();
    EXPECT_TRUE(waitUntil([&] { return desktop_.soundHeard(); }, kLimit)) << desktop_.soundBytes() << " bytes";
    if (type != 1) {
        const auto before = desktop_.pixels(PlayerDesktop::timeText());
        EXPECT_TRUE(waitUntil([&] { return desktop_.pixels(PlayerDesktop::timeText()) != before; }, 10s));
    }
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
    // Nothing on the terminal (or in a desktop session's journal) in normal use.
    EXPECT_EQ(player->standardOutput().substr(0, 2000), "");
    EXPECT_EQ(player->errorOutput().substr(0, 2000), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EndToEndPlay,
                         ::testing::Values(PlayCase{"Live", 1}, PlayCase{"OnDemand", 3}, PlayCase{"LocalCourse", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, ASecondStartReplacesThePlayingRequestAndAnEmptyOneChangesNothing) {
    testsupport::MediaServerProcess server(ServerConfig());
    auto player = desktop_.start({"1#" + server.address() + "#1024#x#1"});
    ASSERT_TRUE(server.waitForRequest("hello", {}, kLimit)) << desktop_.program().log();

    EXPECT_EQ(desktop_.startAgain({"3#" + server.address() + "#0#" + FileName(LessonClip()) + "#0"}), 1);
    // The live session ends (its stop request, 34104 with action 0) and the on-demand one plays.
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34104"}, {"action", "0"}}, kLimit));
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "35105"}}, kLimit));
    EXPECT_TRUE(waitUntil([&] { return PictureShown(desktop_); }, kLimit));

    const std::size_t logins = server.requests("control", {{"code", "35101"}}).size();
    const std::size_t starts = desktop_.logCount("Enter CMainWindow::Start");
    const std::size_t handOffs = desktop_.logCount("Get WM_COPYDATA Msg");
    EXPECT_EQ(desktop_.startAgain({}), 0);
    // Without a command it only found the player running and ended: it handed nothing over,
    // so nothing can come of it after its end.
    EXPECT_EQ(desktop_.logCount("Exit Main, IsRunning Return False"), 1u);
    EXPECT_EQ(desktop_.logCount("Get WM_COPYDATA Msg"), handOffs);
    EXPECT_EQ(server.requests("control", {{"code", "35101"}}).size(), logins);
    EXPECT_EQ(desktop_.logCount("Enter CMainWindow::Start"), starts);
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

TEST_F(EndToEndTest, ALiveSessionComesBackByItselfAfterTheServerWasKilled) {
    auto config = ServerConfig();
    auto server = std::make_unique<testsupport::MediaServerProcess>(config);
    config.address = server->address();
    auto player = desktop_.start({"1#" + server->address() + "#1024#x#1"});
    ASSERT_TRUE(waitUntil([&] { return PictureShown(desktop_); }, kLimit)) << desktop_.program().log();
    const auto infoBefore = desktop_.pixels(PlayerDesktop::playInfo());

    kill(server->pid(), SIGKILL);
    server.reset();
    // The reconnect text replaces the play information, and the player keeps trying.
    EXPECT_TRUE(waitUntil([&] { return desktop_.pixels(PlayerDesktop::playInfo()) != infoBefore; }, kLimit))
        << desktop_.program().log();
    const std::size_t tries = desktop_.logCount("Enter Func CMainWindow::LoginServer");
    EXPECT_TRUE(desktop_.waitForLog("Enter Func CMainWindow::LoginServer", tries + 2)) << desktop_.program().log();

    server = std::make_unique<testsupport::MediaServerProcess>(config);
    EXPECT_TRUE(server->waitForRequest("hello", {}, kLimit)) << desktop_.program().log();
    const auto picture = desktop_.pixels(PlayerDesktop::paneMiddle());
    EXPECT_TRUE(waitUntil([&] { return desktop_.pixels(PlayerDesktop::paneMiddle()) != picture; }, kLimit))
        << desktop_.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

TEST_F(EndToEndTest, ALocalCourseSeeksIntoTheRightClipChangesClipsAndWraps) {
    testsupport::TempDir courseDir;
    // Three clips of 6 s: red, green, blue. The seek goes to 80 % (14.4 s, blue), past green.
    const std::string marker = ColourCourse(courseDir, {"red", "lime", "blue"}, 6);
    // The course reader's traces go to the debug channel, never to the terminal.
    const std::string debugFile = courseDir.file("debug.txt");
    setenv("CORVISTO_DEBUG", debugFile.c_str(), 1);
    auto player = desktop_.start({marker});
    unsetenv("CORVISTO_DEBUG");
    const auto middle = PlayerDesktop::paneMiddle();
    ASSERT_TRUE(waitUntil([&] { return desktop_.mainColour(middle) == 0xC00000; }, kLimit)) << desktop_.program().log();

    ASSERT_TRUE(desktop_.dragThumbTo(0.8)) << "no thumb moving on the play slider";
    std::vector<std::uint32_t> seen{0xC00000};
    const auto record = [&] {
        const std::uint32_t colour = desktop_.mainColour(middle);
        if (colour != seen.back() && (colour == 0xC00000 || colour == 0x00C000 || colour == 0x0000C0))
            seen.push_back(colour);
        return seen.size() >= 4;
    };
    EXPECT_TRUE(waitUntil(record, kLimit));
    // Blue right after the seek, then the wrap to the first clip and the change to the second.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0xC00000, 0x0000C0, 0xC00000, 0x00C000})) << desktop_.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
    EXPECT_EQ(player->standardOutput().substr(0, 2000), "");
    EXPECT_EQ(player->errorOutput().substr(0, 2000), "");
    const std::string traces = testsupport::readFile(debugFile);
    for (const char* trace : {"Enter SeekEx\n", "Get nClip is ", "Enter LoopReadThread\n", "seek to time ",
                              "Enter CMp4Reader::Release\n", "Exit CMp4Reader::Release\n"})
        EXPECT_NE(traces.find(trace), std::string::npos) << trace;
}

// A close within the second a seek's cover stays: the cover ends with the window, before the
// log, and nothing is logged after the player's last line.
TEST_F(EndToEndTest, ClosingRightAfterASeekEndsTheCoverBeforeTheLog) {
    testsupport::TempDir courseDir;
    auto player = desktop_.start({ColourCourse(courseDir, {"red"}, 6)});
    ASSERT_TRUE(waitUntil([&] { return desktop_.mainColour(PlayerDesktop::paneMiddle()) == 0xC00000; }, kLimit))
        << desktop_.program().log();
    ASSERT_TRUE(desktop_.dragThumbTo(0.5)) << "no thumb moving on the play slider";
    ASSERT_TRUE(desktop_.waitForLog("Enter Func ShowCoverWindThread")) << desktop_.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);

    const std::string log = desktop_.program().log();
    const std::size_t coverEnd = log.find("Exit Func ShowCoverWindThread");
    const std::size_t stop = log.find("Stop Corvisto");
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_LT(coverEnd, stop) << log.substr(stop);
    EXPECT_EQ(log.substr(log.size() - std::string("Stop Corvisto\r\n\r\n").size()), "Stop Corvisto\r\n\r\n")
        << log.substr(stop);
}

TEST_F(EndToEndTest, ClosingThroughTheConfirmationEndsEveryThreadInOrder) {
    testsupport::MediaServerProcess server(ServerConfig());
    auto player = desktop_.start({"1#" + server.address() + "#1024#x#1"});
    ASSERT_TRUE(waitUntil([&] { return PictureShown(desktop_); }, kLimit)) << desktop_.program().log();
    ASSERT_TRUE(desktop_.confirmExit()) << desktop_.program().log();
    EXPECT_EQ(player->waitExit(kLimit), 1) << desktop_.program().log();

    const std::string log = desktop_.program().log();
    const std::vector<std::string> order = {"Enter Func CManager::Release", "Wait For HeartThread",
                                            "Wait For RecvMsgThread", "Exit Func CManager::Release", "Stop Corvisto"};
    std::size_t at = log.rfind("CMsgBox::Domodal, After Add MsgBox");
    for (const std::string& line : order) {
        const std::size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " missing after the close\n" << log.substr(at);
        at = next;
    }
    EXPECT_EQ(log.find("Still Runs"), std::string::npos);
    EXPECT_TRUE(server.waitForRequest("control", {{"code", "34104"}, {"action", "0"}}, kLimit));
}

}  // namespace
