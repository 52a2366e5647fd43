// What a user meets when something is wrong outside the player: a server that does not
// answer, a course folder without its description or with a clip that does not open, no
// sound device, no X display. Each has a clear outcome and none ends the player.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/PlayerDesktop.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using e2e::kLimit;
using e2e::PlayerDesktop;
using testsupport::waitUntil;

namespace {

std::string SmallClip() {
    testsupport::ClipSpec spec;
    spec.seconds = 4;
    spec.audioRate = 24000;
    return testsupport::makeClip(spec);
}

TEST(FailureOutcome, AServerNotAnsweringShowsTheReconnectTextAndIsTriedEverySecond) {
    PlayerDesktop desktop;
    auto player = desktop.start({"1#" + testsupport::freshLoopbackAddress() + "#1024#x#1"});
    EXPECT_TRUE(desktop.waitForLog("Enter Func CMainWindow::LoginServer", 3)) << desktop.program().log();
    EXPECT_TRUE(waitUntil([&] { return desktop.textPixels(PlayerDesktop::playInfo()) > 20; }, kLimit));
    EXPECT_FALSE(player->waitExit(std::chrono::milliseconds(0)));
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1) << desktop.program().log();
}

TEST(FailureOutcome, SigtermDuringASilentServersSessionEndsThePlayerBeforeItsReceiveLimit) {
    PlayerDesktop desktop;
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.flags = {"--silent-after", "1"};
    testsupport::MediaServerProcess server(config);
    auto player = desktop.start({"1#" + server.address() + "#1024#x#1"});
    ASSERT_TRUE(desktop.waitForLog("Exit CManager::StartLive")) << desktop.program().log();
    // The session runs and the server has gone silent: a heartbeat went unanswered.
    ASSERT_TRUE(server.waitForRequest("control", {{"code", "34101"}, {"answered", "0"}}, kLimit));
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
    std::string log = desktop.program().log();
    // The player ended before the control connection's receive limit ran out: its line
    // never came, and the program's end is the log's last line.
    EXPECT_EQ(log.find("RecvMsg Error, Err Code is 7"), std::string::npos) << log;
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    EXPECT_NE(log.substr(log.rfind('\n') + 1).find("Stop Corvisto"), std::string::npos) << log;
}

struct CourseCase {
    const char* name;
    bool described;     // the description is there, and the clip is not a clip
    const char* cause;  // the log line that names the cause
};

class FailureCourse : public ::testing::TestWithParam<CourseCase> {};

// A course that cannot play says so in the play information and the log; the player stays.
TEST_P(FailureCourse, SaysTheCourseCannotPlayAndStays) {
    PlayerDesktop desktop;
    testsupport::TempDir dir;
    const std::string marker = testsupport::makeCourse(dir.path(), {{SmallClip(), 4}});
    if (GetParam().described)
        dir.write("resource/files/1_1.mp4", std::string(4096, 'x'));
    else
        std::filesystem::remove(dir.file("resource/FileDescInfo.xml"));
    auto player = desktop.start({marker});
    EXPECT_TRUE(desktop.waitForLog(GetParam().cause)) << desktop.program().log();
    EXPECT_TRUE(waitUntil([&] { return desktop.textPixels(PlayerDesktop::playInfo()) > 20; }, kLimit));
    EXPECT_FALSE(player->waitExit(std::chrono::milliseconds(0)));
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1) << desktop.program().log();
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureCourse,
                         ::testing::Values(CourseCase{"WithoutDescription", false, "GetCourseInfo Error"},
                                           CourseCase{"ClipNotOpening", true, "StartLocalPlay, Open Error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailureOutcome, WithoutASoundDeviceThePictureStillPlays) {
    PlayerDesktop desktop;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testsupport::TempDir dir;
    auto player = desktop.start({testsupport::makeCourse(dir.path(), {{SmallClip(), 4}})});
    EXPECT_TRUE(waitUntil([&] { return desktop.colouredShare(PlayerDesktop::paneMiddle()) > 0.3; }, kLimit))
        << desktop.program().log();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

TEST(FailureOutcome, WithoutAnXDisplayTheStarterIsToldAndThePlayerEnds) {
    testsupport::ProgramCopy copy;
    testsupport::TempDir dir;
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    testsupport::ChildProcess player(copy.program(), {"1#127.0.0.1#1024#x#1"}, dir.file("stderr"));
    const auto status = player.waitExit(kLimit);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_NE(testsupport::readFile(dir.file("stderr")).find("cannot open the X display"), std::string::npos)
        << testsupport::readFile(dir.file("stderr"));
}

}  // namespace
