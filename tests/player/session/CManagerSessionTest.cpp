// Live, on-demand and local sessions of the controller against the media server simulator:
// from StartPlay to pictures and sound, a refused connection, the port base selector, a lost
// connection, stop and release, and the controls by play type.
#include "engine/Ombrix.h"
#include "tests/player/session/SessionFixture.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/OnDemandFolder.h"
#include "tests/support/WaitUntil.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace sessiontest {
namespace {

using testsupport::waitUntil;

// How often `what` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// True when the bytes hold anything but silence.
bool HasSound(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char c : bytes)
        if (c != 0) return true;
    return false;
}

using CManagerSessionTest = SessionFixture;

TEST_F(CManagerSessionTest, LiveStartReachesPicturesAndSound) {
    auto server = Server({}, true);
    testsupport::X11TestWindow pane(s_pX->display(), 0, 0, 320, 240);
    manager->SetVideoHwnd(0, pane.id());
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 4, 0));
    EXPECT_TRUE(Logged("Enter CManager::StartPlay, PlayType:1,Addr:" + server->address() + ", ConfID:conf, FileName:"));
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "1"}}));
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_STREAM_CHANGE, 10s));
    EXPECT_EQ(Messages(WM_PLAYER_STREAM_CHANGE)[0].wParam, 1u);

    // A picture the engine shows is one of the clip's own, bit for bit.
    const std::string frames = testsupport::rawFrames(testsupport::makeClip(LiveClipSpec()), "yuv420p");
    const std::size_t nFrameSize = 320 * 240 * 3 / 2;
    ASSERT_EQ(frames.size() % nFrameSize, 0u);
    auto showsClipPicture = [&] {
        int32_t iLen = 0, nWidth = 0, nHeight = 0;
        const uint8_t* pYuv = Omx_GetYUVData(access->Player(), &iLen, &nWidth, &nHeight);
        if (!pYuv || nWidth != 320 || nHeight != 240 || iLen != static_cast<int32_t>(nFrameSize)) return false;
        for (std::size_t at = 0; at < frames.size(); at += nFrameSize)
            if (std::memcmp(pYuv, frames.data() + at, nFrameSize) == 0) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(showsClipPicture, 10s));
    EXPECT_TRUE(waitUntil([&] { return HasSound(s_pDir->file("sound.raw")); }, 10s));

    manager->Release();
    EXPECT_FALSE(access->HeartThread().joinable());
    EXPECT_FALSE(access->RecvMsgThread().joinable());
    EXPECT_EQ(access->Player(), nullptr);
    EXPECT_EQ(access->PlayType(), 0);
    // Without a stop before it, the server's answer to the stop request ends the receive thread.
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "0"}}));
}

// Once the sound plays, the pictures wait as long as the sound that came with them, and every
// one of them still reaches the screen.
TEST_F(CManagerSessionTest, LivePicturesWaitForTheirSoundAndNoneIsLost) {
    auto server = Server({}, true);
    testsupport::X11TestWindow pane(s_pX->display(), 0, 0, 320, 240);
    manager->SetVideoHwnd(0, pane.id());
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 4, 0));
    ASSERT_TRUE(waitUntil([&] { return access->VideoDelay().DelayMs() > 0; }, 10s))
        << "the sound held " << Omx_GetAudioDelay(access->Player()) << " ms";
    auto stats = [&] {
        OmxStats counts{};
        counts.size = sizeof(counts);
        Omx_GetStats(access->Player(), &counts);
        return counts;
    };
    const uint32_t nShown = stats().picturesShown;
    EXPECT_TRUE(waitUntil([&] { return stats().picturesShown >= nShown + 50; }, 10s));
    EXPECT_LE(access->VideoDelay().DelayMs(), CVideoDelayQueue::MAX_DELAY_MS);
    EXPECT_EQ(stats().picturesDropped, 0u);
    EXPECT_EQ(access->FramesRefused(), 0u);
    manager->Release();
}

TEST_F(CManagerSessionTest, VodStartAtAPositionPausesSeeksAndResumesAndReportsTheLength) {
    testsupport::ClipSpec spec = LiveClipSpec();
    spec.seconds = 3.0;
    const testsupport::OnDemandFolder vod("lecture.mp4", spec);
    auto server = Server({}, false, vod.path());
    ASSERT_TRUE(manager->StartPlay(3, server->address().c_str(), nullptr, "lecture.mp4", 1, 90));
    ASSERT_TRUE(server->waitForRequest("control", {{"code", "35106"}}, 10s, 3));
    const auto requests = server->requests("control");
    std::vector<std::pair<std::string, std::string>> opers;
    bool bStartedFirst = false;
    for (const auto& request : requests) {
        if (request.field("code") == "35105") bStartedFirst = opers.empty();
        if (request.field("code") == "35106") opers.emplace_back(request.field("oper"), request.field("seek"));
    }
    EXPECT_TRUE(bStartedFirst);
    const std::vector<std::pair<std::string, std::string>> expected = {{"2", "0"}, {"3", "90"}, {"1", "0"}};
    EXPECT_EQ(opers, expected);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_PLAY_STARTED, 5s));
    EXPECT_EQ(Messages(WM_PLAYER_PLAY_STARTED)[0].wParam, 1u);
    EXPECT_EQ(Messages(WM_PLAYER_PLAY_STARTED)[0].lParam, 3);

    // An on-demand seek sends its operation and holds the position at the target.
    EXPECT_TRUE(manager->Seek(600));
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "35106"}, {"oper", "3"}, {"seek", "600"}}));
    EXPECT_EQ(access->SeekPending(), 1);
    EXPECT_EQ(access->PlayTime(), 600);
    EXPECT_TRUE(manager->Pause());
    EXPECT_TRUE(manager->Resume());
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "35106"}, {"oper", "1"}}, 5s, 2));
    manager->Release();
    EXPECT_FALSE(access->RecvMsgThread().joinable());
}

TEST_F(CManagerSessionTest, LocalStartPostsStartStreamAndPositionMessages) {
    testsupport::TempDir course;
    testsupport::makeCourse(course.path(), {{testsupport::makeClip(LiveClipSpec()), 2}});
    ASSERT_TRUE(manager->StartPlay(4, nullptr, nullptr, course.path().c_str(), 1, 0));
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_PLAY_TIME, 10s));
    const auto started = Messages(WM_PLAYER_PLAY_STARTED);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].lParam, 2);
    const auto changes = Messages(WM_PLAYER_STREAM_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, 1u);
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<std::intptr_t>(&access->StreamInfo()));
    EXPECT_EQ(access->StreamInfo().nStrmId, 0);
    const auto times = Messages(WM_PLAYER_PLAY_TIME);
    EXPECT_EQ(times[0].wParam, 2u);
    EXPECT_EQ(times[0].lParam, 1);
    // Volume goes to the player, clamped.
    manager->SetVolume(150);
    EXPECT_EQ(Omx_GetVolume(access->Player()), 100);
    manager->SetVolume(-5);
    EXPECT_EQ(Omx_GetVolume(access->Player()), 0);
    EXPECT_TRUE(manager->Pause());
    EXPECT_TRUE(manager->Resume());
    EXPECT_TRUE(manager->Stop());
    EXPECT_EQ(access->Player(), nullptr);
    EXPECT_TRUE(Logged("Enter CManager::StartLocalPlay"));
    EXPECT_TRUE(Logged("Exit CManager::StartLocalPlay"));
}

// A course that cannot play fails the start (not a success with nothing playing) and shows
// no play bar.
TEST_F(CManagerSessionTest, LocalStartOfACourseThatCannotPlayFails) {
    const struct {
        bool described;  // the description is there (then the clip is not a clip)
        const char* line;
    } cases[] = {{false, "Exit CManager::StartLocalPlay, GetCourseInfo Error"},
                 {true, "Exit CManager::StartLocalPlay, Open Error"}};
    for (const auto& c : cases) {
        testsupport::TempDir course;
        if (c.described) {
            testsupport::makeCourse(course.path(), {{testsupport::makeClip(LiveClipSpec()), 2}});
            course.write("resource/files/1_1.mp4", std::string(4096, 'x'));
        }
        EXPECT_FALSE(manager->StartPlay(4, nullptr, nullptr, course.path().c_str(), 1, 0)) << c.line;
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Messages(WM_PLAYER_PLAY_STARTED).empty()) << c.line;
        manager->Release();
    }
}

TEST_F(CManagerSessionTest, RefusedConnectionPostsLoginErrorWithThePlayType) {
    // Nothing listens in this network namespace's 127.0.0.1.
    for (int nPlayType : {1, 3}) {
        posts->clear();
        EXPECT_FALSE(manager->StartPlay(nPlayType, "127.0.0.1", "conf", "x.mp4", 1, 0));
        const auto errors = Messages(WM_PLAYER_LOGIN_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].wParam, static_cast<std::uintptr_t>(nPlayType));
        EXPECT_FALSE(access->CtrlSocket().IsOpen());
        EXPECT_TRUE(Logged("Connect Server IP:127.0.0.1 Port:" + std::string(nPlayType == 3 ? "30003" : "30002") +
                           " Error"));
        manager->Release();
    }
}

TEST_F(CManagerSessionTest, PortBasesAlternateOverLiveStartsButNotLocalOnes) {
    auto server = Server();
    testsupport::TempDir course;
    testsupport::makeCourse(course.path(), {{testsupport::makeClip(LiveClipSpec()), 2}});
    std::vector<int> bases;
    for (int nPlayType : {1, 4, 1, 4, 1}) {
        ASSERT_TRUE(manager->StartPlay(nPlayType, server->address().c_str(), "conf", course.path().c_str(), 1, 0));
        if (nPlayType == 1) bases.push_back(access->LocalPort()[0]);
        manager->Release();
    }
    EXPECT_EQ(bases, (std::vector<int>{10000, 20000, 10000}));
}

TEST_F(CManagerSessionTest, ServerThatStopsAnsweringPostsDisconnect) {
    auto server = Server({"--silent-after", "1"});
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0));
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_DISCONNECT, 12s));
    EXPECT_EQ(Messages(WM_PLAYER_DISCONNECT)[0].wParam, 0u);
    // The lost connection stopped the session's threads.
    EXPECT_TRUE(waitUntil([&] { return access->HeartThread().finished(); }, 5s));
    manager->Release();
}

TEST_F(CManagerSessionTest, UsersStopIsNeverReportedAsALostConnection) {
    const testsupport::OnDemandFolder vod("lecture.mp4", LiveClipSpec());
    auto server = Server({}, true, vod.path());
    // The receive thread wakes the moment the connection is shut down: many rounds give it
    // every chance to look at the session's flags before the stop has set them.
    for (int i = 0; i < 8; ++i) {
        const int nPlayType = i % 2 == 0 ? 3 : 1;
        ASSERT_TRUE(manager->StartPlay(nPlayType, server->address().c_str(), "conf", "lecture.mp4", 1, 0));
        EXPECT_TRUE(manager->Stop());
        EXPECT_TRUE(Messages(WM_PLAYER_DISCONNECT).empty()) << "round " << i << ", play type " << nPlayType;
    }
}

TEST_F(CManagerSessionTest, StopOnLiveWakesTheReceiveThreadAndJoinsIt) {
    auto server = Server();
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0));
    ASSERT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "1"}}));
    EXPECT_TRUE(manager->Stop());
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "0"}}));
    EXPECT_FALSE(access->RecvMsgThread().joinable());
    const std::string log = LogText();
    const std::size_t nStop = log.find("Enter CManager::Stop");
    const std::size_t nWait = log.find("Wait For RecvMsgThread", nStop);
    const std::size_t nExit = log.find("Exit CManager::LoopRecvMsgThread", nStop);
    const std::size_t nReleased = log.find("Exit Func CManager::Release", nStop);
    ASSERT_NE(nExit, std::string::npos);
    ASSERT_NE(nReleased, std::string::npos);
    // The thread ended inside the release, before its end, and not through the limit: the
    // ended connection woke it once, where waiting for the limit would have it try the
    // dead connection again every 10 ms.
    EXPECT_LT(nExit, nReleased);
    EXPECT_LT(nWait, nReleased);
    const std::string during = log.substr(nStop, nExit - nStop);
    EXPECT_LE(Count(during, "Enter CManager::RecvMsg"), 2u) << during;
    EXPECT_EQ(log.find("RecvMsgThread Still Runs", nStop), std::string::npos);
}

TEST_F(CManagerSessionTest, ReleaseOfASilentLiveSessionWaitsForTheReceiveThreadUntilItEnds) {
    // The server answers nothing after the start, the stop request included: the receive
    // thread ends on its receive limit, which the release's wait outlasts.
    auto server = Server({"--silent-after", "1"});
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0));
    ASSERT_TRUE(server->waitForRequest("control", {{"code", "34101"}, {"answered", "0"}}, 10s));
    manager->Release();
    EXPECT_FALSE(access->RecvMsgThread().joinable());
    const std::string log = LogText();
    const std::size_t nWait = log.find("Wait For RecvMsgThread");
    const std::size_t nTimeout = log.find("RecvMsg Error", nWait);
    const std::size_t nExit = log.find("Exit CManager::LoopRecvMsgThread", nWait);
    const std::size_t nReleased = log.find("Exit Func CManager::Release", nWait);
    ASSERT_NE(nTimeout, std::string::npos);
    EXPECT_LT(nTimeout, nExit);
    EXPECT_LT(nExit, nReleased);
    // One receive waited all along: the thread did not go round the loop meanwhile.
    EXPECT_LE(Count(log.substr(nWait, nExit - nWait), "Enter CManager::RecvMsg"), 2u);
}

TEST_F(CManagerSessionTest, ReleaseWithNothingRunningReturnsAtOnce) {
    manager->Release();
    const std::string log = LogText();
    const std::size_t nEnter = log.find("Enter Func CManager::Release");
    const std::size_t nExit = log.find("Exit Func CManager::Release", nEnter);
    ASSERT_NE(nEnter, std::string::npos);
    ASSERT_NE(nExit, std::string::npos);
    // With no thread to end, neither wait reaches its limit: the release logs its two steps
    // and nothing that says a thread outlived its wait.
    const std::string release = log.substr(nEnter, nExit - nEnter);
    EXPECT_NE(release.find("Wait For HeartThread"), std::string::npos) << release;
    EXPECT_NE(release.find("Wait For RecvMsgThread"), std::string::npos) << release;
    EXPECT_EQ(release.find("Still Runs"), std::string::npos) << release;
    // Nothing to send and no thread to wait for: no message, no thread ending in between.
    EXPECT_EQ(release.find("SendMsg"), std::string::npos) << release;
    EXPECT_EQ(release.find("Thread\n"), std::string::npos) << release;
    EXPECT_EQ(release.find("Exit CManager::Loop"), std::string::npos) << release;
    EXPECT_TRUE(manager->Stop());
}

TEST_F(CManagerSessionTest, LiveIgnoresSeekPauseAndResume) {
    auto server = Server();
    ASSERT_TRUE(manager->StartPlay(2, server->address().c_str(), "conf", nullptr, 1, 0));
    EXPECT_TRUE(manager->Seek(600));
    EXPECT_TRUE(manager->Pause());
    EXPECT_TRUE(manager->Resume());
    EXPECT_EQ(access->SeekPending(), 0);
    EXPECT_EQ(access->PlayTime(), 0);
    manager->Release();
    EXPECT_TRUE(server->requests("control", {{"code", "35106"}}).empty());
}

TEST_F(CManagerSessionTest, ManyCyclesLeaveNoDescriptorThreadOrPlayerBehind) {
    const testsupport::OnDemandFolder vod("lecture.mp4", LiveClipSpec());
    auto server = Server({}, true, vod.path());
    testsupport::TempDir course;
    testsupport::makeCourse(course.path(), {{testsupport::makeClip(LiveClipSpec()), 2}});
    // The first round opens what stays for the process (the video channel's socket, the
    // plug-ins' debug output); later rounds must not add to it.
    int nAfterFirst = -1;
    std::string strAfterFirst;
    const int kTypes[] = {1, 3, 4, 2, 1, 4, 3, 1, 4, 2};
    for (int i = 0; i < 10; ++i) {
        const int nPlayType = kTypes[i];
        manager->StartPlay(nPlayType, server->address().c_str(), "conf",
                           nPlayType == 4 ? course.path().c_str() : "lecture.mp4", 1, 0);
        manager->Release();
        EXPECT_FALSE(access->HeartThread().joinable());
        EXPECT_FALSE(access->RecvMsgThread().joinable());
        EXPECT_FALSE(access->RecvDataThread().joinable());
        EXPECT_EQ(access->Player(), nullptr);
        if (i == 2) {
            nAfterFirst = OpenDescriptorCount();
            strAfterFirst = DescribeOpenDescriptors();
        }
    }
    // Read until the count settles: a descriptor still open two seconds later is a leak, and
    // the list says which.
    EXPECT_TRUE(waitUntil([&] { return OpenDescriptorCount() == nAfterFirst; }, 2s))
        << OpenDescriptorCount() << " descriptors open:" << DescribeOpenDescriptors() << "\n" << nAfterFirst
        << " after the first rounds:" << strAfterFirst;
}

TEST_F(CManagerSessionTest, ReleasesRacingStartsFromTwoThreads) {
    auto server = Server({}, true);
    // A live session first opens what stays for the process.
    ASSERT_TRUE(manager->StartPlay(1, server->address().c_str(), "conf", nullptr, 1, 0));
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_STREAM_CHANGE, 10s));
    manager->Release();
    const int nBefore = OpenDescriptorCount();
    std::thread starter([&] {
        for (int i = 0; i < 4; ++i) manager->StartPlay(1 + (i % 2) * 2, server->address().c_str(), "conf", "none.mp4", 1, 0);
    });
    std::thread releaser([&] {
        for (int i = 0; i < 6; ++i) {
            manager->Release();
            manager->SetVolume(30);
            manager->ReShowVideo();
        }
    });
    starter.join();
    releaser.join();
    manager->Release();
    EXPECT_FALSE(access->HeartThread().joinable());
    EXPECT_FALSE(access->RecvMsgThread().joinable());
    EXPECT_EQ(access->Player(), nullptr);
    EXPECT_EQ(OpenDescriptorCount(), nBefore);
}

}  // namespace
}  // namespace sessiontest
