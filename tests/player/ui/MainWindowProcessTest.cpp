// The built program on a private X server: the request of the command reaches the main window
// at start-up, SIGTERM ends the player cleanly, and the exit confirmation answered with OK
// (real clicks) ends it with its last log line.
#include "platform/messaging/TitleSocket.h"
#include "player/shell/StartUp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/ExitConfirmation.h"
#include "tests/support/MediaClips.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XWindowProbe.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::waitUntil;
using testsupport::xdotool;

namespace {

// The program's players meet only the servers and X servers that it started itself.
const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateNetworkEnvironment);

constexpr auto kLimit = 30000ms;  // generous: sanitizer builds on a shared machine
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class MainWindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.exportDisplay();
    }

    // Starts the player and waits until its window is built and takes hand-offs.
    std::unique_ptr<ChildProcess> startPlayer(const std::vector<std::string>& arguments) {
        bool shown = false;
        auto player = copy_.startPlayer(arguments, kLimit, shown);
        EXPECT_TRUE(shown);
        return player;
    }

    testsupport::XvfbServer server_{kScreenWidth, kScreenHeight};
    testsupport::XWindowProbe probe_{server_.display()};
    testsupport::ProgramCopy copy_;
};

TEST_F(MainWindowProcessTest, CommandRequestReachesTheWindowAndSigtermEndsThePlayer) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"1#127.0.0.1#1024#x#4"}, {"CMainWindow::Start, Param is 1, 127.0.0.1, 1024, x, 4"}},
        {{"\"/data/my", "course/lesson.strg\""},
         {"StartLocalPlay, FilePath is \"/data/my course/lesson.strg\"", "CMainWindow::Start, Param is 4, , , /data/my course, 0"}},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        ++runs;
        auto player = startPlayer(c.arguments);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(waitUntil([&] { return copy_.count(line) == 1; }, kLimit)) << line << "\n" << copy_.log();
        player->signal(SIGTERM);
        EXPECT_EQ(player->waitExit(kLimit), 1);
        EXPECT_TRUE(waitUntil([&] { return copy_.count("Stop Corvisto") == runs; }, kLimit));
        EXPECT_FALSE(platform::findWindowByTitle(PLAYER_WINDOW_TITLE));
    }
}

// The start-up traces each step, in order: the screen size with the task bar's height, and
// the session controller's socket set-up before the engine's.
TEST_F(MainWindowProcessTest, StartUpTracesTheScreenSizeAndTheSocketSetUpInOrder) {
    auto player = startPlayer({});
    const std::string log = copy_.log();
    std::size_t at = 0;
    for (const char* pLine : {"Start Corvisto", "Enter Func CMainWindow::GetScreenSize", "Enter Func GetTaskHigh",
                              "Exit Func GetTaskHigh", "Exit Func CMainWindow::GetScreenSize",
                              "Enter Func CManager::InitSocket", "Exit Func CManager::InitSocket",
                              "before Omx_SysInit()"}) {
        const std::size_t found = log.find(std::string(pLine) + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << pLine << " after offset " << at << "\n" << log;
        at = found + 1;
    }
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

TEST_F(MainWindowProcessTest, ExitConfirmedWithOkEndsThePlayer) {
    auto player = startPlayer({});
    EXPECT_TRUE(testsupport::confirmExitWithOk(probe_, copy_, kScreenWidth, kScreenHeight, kLimit)) << copy_.log();
    EXPECT_EQ(player->waitExit(kLimit), 1) << copy_.log();
    EXPECT_EQ(copy_.count("Stop Corvisto"), 1u);
}

// Two monitors side by side, the primary one on the right, and a panel along the top of the
// screen: the window takes the primary monitor's free area, and full screen fills the monitor
// that holds the window, not the area at (0, 0).
TEST_F(MainWindowProcessTest, WindowTakesThePrimaryMonitorsWorkAreaAndFullScreenItsMonitor) {
    constexpr int kHalf = kScreenWidth / 2, kPanel = 40;
    const std::string half = std::to_string(kHalf) + "/135x" + std::to_string(kScreenHeight) + "/203";
    // Xvfb has one output: the primary monitor takes it (GTK sees monitors by their outputs).
    ASSERT_EQ(std::system(("xrandr --setmonitor left " + half + "+0+0 none").c_str()), 0);
    ASSERT_EQ(std::system(("xrandr --setmonitor '*right' " + half + "+" + std::to_string(kHalf) +
                           "+0 screen >/dev/null").c_str()),
              0);
    testsupport::announceWorkArea(server_.display(), 0, kPanel, kScreenWidth, kScreenHeight - kPanel);

    testsupport::TempDir course;
    testsupport::ClipSpec spec;
    spec.seconds = 20;
    spec.audioRate = 24000;
    auto player = startPlayer({testsupport::makeCourse(course.path(), {{testsupport::makeClip(spec), 20}})});
    const unsigned long window = probe_.topLevelTitled(PLAYER_WINDOW_TITLE);
    ASSERT_NE(window, 0u);
    const auto placed = [&](int x, int y, int width, int height) {
        return waitUntil([&] {
            const auto g = probe_.geometry(window);
            return g.x == x && g.y == y && g.width == width && g.height == height;
        }, kLimit);
    };
    const auto where = [&] {
        const auto g = probe_.geometry(window);
        return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
               std::to_string(g.height);
    };
    EXPECT_TRUE(placed(kHalf, kPanel, kHalf, kScreenHeight - kPanel)) << where();
    EXPECT_EQ(copy_.count("Enter Func GetTaskHigh"), 1u);

    // Full screen answers only while something plays.
    ASSERT_TRUE(waitUntil([&] { return copy_.count("Exit Func CMainWindow::LoginServer") == 1; }, kLimit));
    // The login cover swallows clicks until its window has gone.
    ASSERT_TRUE(waitUntil([&] { return copy_.count("Exit CCoverWind::CreateWinow") == 1; }, kLimit));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(kHalf + kHalf / 2) + " " + std::to_string(kScreenHeight / 2)));
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(placed(kHalf, 0, kHalf, kScreenHeight)) << where();
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitExit(kLimit), 1);
}

}  // namespace
