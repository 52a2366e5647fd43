// The main window's play requests against the media server simulator: what each play type
// shows once logged in, local courses named by their marker file, the re-login loop after a
// failed login until the server answers, a new request stopping that loop, one login at a
// time, and reports of replaced sessions ignored.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/messaging/MessageLoop.h"
#include "engine/Ombrix.h"
#include "player/ui/CCoverWind.h"
#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/OnDemandFolder.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kReconnect = "连接异常，自动重连中...";
// A marker path longer than the 260 bytes the course folder may take.
const std::string kLongPath = "/" + std::string(300, 'a') + "/c.strg";

class CMainWindowLoginTest : public MainWindowFixture {
protected:
    static std::unique_ptr<testsupport::MediaServerProcess> Server(std::vector<std::string> flags = {},
                                                                   const std::string& address = "",
                                                                   const std::string& vodFolder = "") {
        testsupport::MediaServerConfig config;
        config.webPort = 0;
        config.flags = std::move(flags);
        config.address = address;
        config.vodFolder = vodFolder;
        return std::make_unique<testsupport::MediaServerProcess>(config);
    }

    static bool WaitForInfo(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return platform::toolkit::runUntil(
            [&] { return TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)) == text; }, limit);
    }

    // Turns the loop until the server logged `count` requests like these.
    static bool WaitForRequests(const testsupport::MediaServerProcess& server, const std::string& kind,
                                const testsupport::MediaServerProcess::Fields& fields, std::size_t count) {
        return platform::toolkit::runUntil([&] { return server.requests(kind, fields).size() >= count; }, 20s);
    }
};

struct LiveCase {
    const char* name;
    int nPlayType;
    int nUniType;
    const char* pInfo;
    bool bCamera;
};

class CMainWindowLiveLogin : public CMainWindowLoginTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(CMainWindowLiveLogin, ShowsTheModeTextAndDisablesThePlayButton) {
    const LiveCase& c = GetParam();
    auto server = Server();
    const auto mark = testsupport::logMark();
    s_pWindow->Start(c.nPlayType, server->address().c_str(), "1024", "", c.nUniType);
    ASSERT_TRUE(WaitForInfo(c.pInfo)) << TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow));
    ASSERT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "1"}}));
    EXPECT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));  // the cover is closed
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    EXPECT_EQ(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)), c.bCamera);
    EXPECT_TRUE(platform::toolkit::runUntil(
        [] { return !platform::toolkit::elementEnabled(CMainWindowTestAccess::PlayBtn(s_pWindow)); }, 5s));
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());

    const auto clicked = testsupport::logMark();  // the disabled play button does nothing
    ClickElement(CMainWindowTestAccess::PlayBtn(s_pWindow));
    pump(300);
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    EXPECT_EQ(testsupport::logTextSince(clicked).find("Enter CManager::Pause"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, CMainWindowLiveLogin,
                         ::testing::Values(LiveCase{"ResourceWithCamera", 1, 1, "资源模式直播中...", true},
                                           LiveCase{"MovieWithoutCamera", 2, 2, "电影模式直播中...", false},
                                           LiveCase{"Composite", 1, 4, "合成模式直播中...", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CMainWindowLoginTest, OnDemandShowsTheFoldersNameAndKeepsThePlayButton) {
    const testsupport::OnDemandFolder vod("vod/lesson/part1.mp4", testsupport::ClipSpec{});
    auto server = Server({}, "", vod.path());
    s_pWindow->Start(3, server->address().c_str(), "0", "/vod/lesson/part1.mp4", 0);
    ASSERT_TRUE(WaitForInfo("点播文件:lesson")) << TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow));
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "35103"}, {"file", "/vod/lesson/part1.mp4"}}));
    EXPECT_TRUE(platform::toolkit::elementEnabled(CMainWindowTestAccess::PlayBtn(s_pWindow)));
    EXPECT_FALSE(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)));
}

struct LocalCase {
    const char* name;
    const char* pPath;
    int nResult;
    const char* pFolder;  // null: nothing started
};

class CMainWindowLocalPlay : public CMainWindowLoginTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(CMainWindowLocalPlay, TakesTheMarkerFilesFolder) {
    const LocalCase& c = GetParam();
    s_pWindow->Start(1, "127.0.0.1", "before", "before", 1);
    CMainWindowTestAccess::StopLogins(s_pWindow);
    const auto mark = testsupport::logMark();
    EXPECT_EQ(s_pWindow->StartLocalPlay(c.pPath), c.nResult);
    if (!c.pFolder) {
        EXPECT_STREQ(s_pWindow->GetFileName(), "before");
        EXPECT_EQ(testsupport::logTextSince(mark).find("Enter CMainWindow::Start"), std::string::npos);
        return;
    }
    EXPECT_EQ(s_pWindow->GetPlayType(), 4);
    EXPECT_STREQ(s_pWindow->GetFileName(), c.pFolder);
    // No course lies there: the user is told, and nothing retries.
    EXPECT_TRUE(WaitForInfo(std::string("无法播放课程:") + (std::strchr(c.pFolder + 1, '/') + 1)));
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
}

TEST_F(CMainWindowLoginTest, LocalCourseFromAQuotedMarkerPathPlaysAndPauses) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 4.0;
    spec.audioRate = 24000;
    const std::string marker = testsupport::makeCourse(dir.file("my course"), {{testsupport::makeClip(spec), 4}});
    std::string path = "\"" + marker + "\"";
    path[path.rfind('/')] = '\\';  // the marker file's own separator as Windows writes it
    const auto mark = testsupport::logMark();
    ASSERT_EQ(s_pWindow->StartLocalPlay(path.c_str()), 1);
    EXPECT_EQ(s_pWindow->GetFileName(), dir.file("my course"));
    const std::string folder = dir.file("my course");
    ASSERT_TRUE(WaitForInfo("播放文件:" + folder.substr(folder.find('/', 1) + 1)));
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    // The login cover swallows clicks until its window has gone.
    ASSERT_TRUE(WaitForLog(mark, "Exit CCoverWind::CreateWinow"));
    ASSERT_TRUE(waitFor([] { return platform::toolkit::elementShown(CMainWindowTestAccess::PlaySlider(s_pWindow)); }));
    EXPECT_TRUE(platform::toolkit::elementEnabled(CMainWindowTestAccess::PlayBtn(s_pWindow)));
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    ClickElement(CMainWindowTestAccess::PlayBtn(s_pWindow));
    EXPECT_EQ(s_pWindow->GetPlayState(), 2);
    ClickElement(CMainWindowTestAccess::PlayBtn(s_pWindow));
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
}

// A course of a clip whose pictures the reader does not take (H.265, as newer recorders
// write): the login cover goes and no cover thread is left, the failure shows in the play
// information and where the pane was (the pane kept the cover's pixels, nothing draws there),
// and the log names the clip and its codec.
TEST_F(CMainWindowLoginTest, ACourseInARefusedCodecShowsItsFailureWithoutACover) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 1.0;
    spec.width = 160;
    spec.height = 120;
    spec.videoCodec = "libx265";
    const std::string folder = dir.file("h265 course");
    const std::string marker = testsupport::makeCourse(folder, {{testsupport::makeClip(spec), 1}});
    const auto mark = testsupport::logMark();
    ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
    const std::string info = "无法播放课程:" + folder.substr(folder.find('/', 1) + 1);
    ASSERT_TRUE(WaitForInfo(info));
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    ASSERT_TRUE(WaitForLog(mark, "Exit CCoverWind::CreateWinow"));
    EXPECT_EQ(CCoverWind::GetInstance()->GetOpenCount(), 0u);
    EXPECT_EQ(Count(testsupport::logTextSince(mark), "Enter CCoverWind::CreateWinow"), 1u);
    ASSERT_TRUE(waitFor([] { return platform::toolkit::elementShown(CMainWindowTestAccess::PaneInfo(s_pWindow)); }));
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PaneInfo(s_pWindow)), info);
    EXPECT_TRUE(waitFor([] { return !probe().viewable(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0))); }));
    EXPECT_NE(testsupport::logTextSince(mark).find(folder + "/resource/files/1_1.mp4, Video Codec hevc Not Supported"),
              std::string::npos);
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
    // The next request puts the pane back.
    s_pWindow->Start(4, "", "", folder.c_str(), 0);
    CMainWindowTestAccess::StopLogins(s_pWindow);
    EXPECT_TRUE(waitFor([] { return !platform::toolkit::elementShown(CMainWindowTestAccess::PaneInfo(s_pWindow)); }));
    EXPECT_TRUE(waitFor([] { return probe().viewable(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0))); }));
}

// A course whose second and last clips were cut off half-way: after the first clip the third
// plays, the play information says for a moment that a part could not be read, and once the
// third clip has played the course ends with the play bar stopped.
TEST_F(CMainWindowLoginTest, UnreadableClipsAreToldAndTheCourseEndsStopped) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 2.0;
    spec.width = 160;
    spec.height = 120;
    spec.audioRate = 24000;
    const std::string clip = testsupport::makeClip(spec);
    const std::string marker = testsupport::makeCourse(dir.path(), {{clip, 2}, {clip, 2}, {clip, 2}, {clip, 2}});
    for (const char* pClip : {"resource/files/1_2.mp4", "resource/files/1_4.mp4"})
        std::filesystem::resize_file(dir.file(pClip), std::filesystem::file_size(dir.file(pClip)) / 2);
    const auto mark = testsupport::logMark();
    ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
    const std::string playing = "播放文件:" + dir.path().substr(dir.path().find('/', 1) + 1);
    ASSERT_TRUE(WaitForInfo(playing));
    ASSERT_TRUE(WaitForInfo("部分课程内容无法读取，已跳过..."));
    // The notice stays its while, then the course's own text comes back with the time.
    s_dwTick += 3000;
    ASSERT_TRUE(WaitForInfo(playing));
    ASSERT_TRUE(WaitForLog(mark, "Exit CMp4Reader::Stop"));
    EXPECT_FALSE(platform::toolkit::elementShown(CMainWindowTestAccess::PlaySlider(s_pWindow)));
    EXPECT_EQ(s_pWindow->GetPlayState(), 0);
    const std::string log = testsupport::logTextSince(mark);
    EXPECT_EQ(Count(log, "CMp4Reader::StartNewClip, OpenFile Err"), 2u);
    EXPECT_EQ(Count(log, "CMp4Reader::StartNewClip, Skip Unreadable Clip " + dir.file("resource/files/1_2.mp4")), 1u);
    // The third clip played between the two.
    EXPECT_LT(log.find("Skip Unreadable Clip"), log.rfind("Exit CMp4Reader::StartNewClip"));
    EXPECT_LT(log.rfind("Exit CMp4Reader::StartNewClip"), log.rfind("CMp4Reader::StartNewClip, OpenFile Err"));
}

// Pictures wider than the engine shows: the user is told once, in the play information and
// where the pane was, instead of a pane that never shows anything.
TEST_F(CMainWindowLoginTest, PicturesTooLargeToShowAreToldOnce) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 1.0;
    spec.width = OMX_MAX_PICTURE_SIDE + 128;
    spec.height = 32;
    spec.background = "red";
    spec.audioRate = 0;
    const std::string marker = testsupport::makeCourse(dir.path(), {{testsupport::makeClip(spec), 1}});
    const auto mark = testsupport::logMark();
    ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
    ASSERT_TRUE(WaitForInfo("视频画面过大，无法显示"));
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PaneInfo(s_pWindow)), "视频画面过大，无法显示");
    EXPECT_TRUE(waitFor([] { return platform::toolkit::elementShown(CMainWindowTestAccess::PaneInfo(s_pWindow)); }));
    // The course plays on (its clip again from the start): still said once.
    ASSERT_TRUE(WaitForLog(mark, "Exit CMp4Reader::StartNewClip"));
    EXPECT_EQ(Count(testsupport::logTextSince(mark), "CManager::OnLocalFrame, Picture 8320 x 32 Too Large"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CMainWindowLocalPlay,
    ::testing::Values(LocalCase{"QuotedWithBackslashes", "\"D:\\courses\\c1\\course.strg\"", 1, "D:/courses/c1"},
                      LocalCase{"Plain", "/data/my course/c2/x.strg", 1, "/data/my course/c2"},
                      LocalCase{"WithoutMarker", "/data/courses/c1/readme.txt", 0, nullptr},
                      LocalCase{"WithoutSeparator", "course.strg", 1, nullptr},
                      LocalCase{"TooLong", kLongPath.c_str(), 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CMainWindowLoginTest, FailedLoginRetriesEverySecondUntilTheServerAnswers) {
    // The first server turns every login down; the one that replaces it on the same address
    // accepts.
    auto refusing = Server({"--return-code", "34100=1"});
    const std::string address = refusing->address();
    s_pWindow->Start(1, address.c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForInfo(kReconnect));
    EXPECT_TRUE(s_pWindow->IsReLoginRunning());
    EXPECT_FALSE(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)));
    ASSERT_TRUE(WaitForRequests(*refusing, "control", {{"code", "34100"}}, 3));
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), kReconnect);
    EXPECT_EQ(s_pWindow->GetPlayState(), 0);
    refusing->stop();

    auto accepting = Server({}, address);
    ASSERT_TRUE(WaitForInfo("资源模式直播中..."));
    EXPECT_TRUE(accepting->waitForRequest("control", {{"code", "34104"}, {"action", "1"}}));
    EXPECT_TRUE(platform::toolkit::runUntil([] { return !s_pWindow->IsReLoginRunning(); }, 10s));
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    EXPECT_TRUE(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)));
}

TEST_F(CMainWindowLoginTest, NewRequestStopsTheReLoginLoopAndLogsInItself) {
    auto refusing = Server({"--return-code", "34100=1"});
    auto accepting = Server();
    s_pWindow->Start(1, refusing->address().c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForRequests(*refusing, "control", {{"code", "34100"}}, 2));
    ASSERT_TRUE(s_pWindow->IsReLoginRunning());

    s_pWindow->Start(2, accepting->address().c_str(), "2048", "", 2);
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
    const std::size_t nRefused = refusing->requests("control", {{"code", "34100"}}).size();
    ASSERT_TRUE(WaitForInfo("电影模式直播中..."));
    EXPECT_TRUE(accepting->waitForRequest("control", {{"code", "34104"}, {"conf", "2048"}}));
    pump(2500);  // two more seconds of a loop that would still run
    EXPECT_EQ(refusing->requests("control", {{"code", "34100"}}).size(), nRefused);
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), "电影模式直播中...");
}

TEST_F(CMainWindowLoginTest, DoubleRequestRunsOneLoginAtATime) {
    auto first = Server();
    auto second = Server();
    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, first->address().c_str(), "1", "", 1);
    s_pWindow->Start(1, second->address().c_str(), "2", "", 1);
    ASSERT_TRUE(WaitForInfo("资源模式直播中..."));
    ASSERT_TRUE(second->waitForRequest("control", {{"code", "34104"}, {"conf", "2"}}));
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    // The replaced request never logged in; the logins never overlapped. Its login thread may
    // not have started at all (the session worker took the new request first); one that did
    // ended before the next began.
    EXPECT_TRUE(first->requests("control", {{"code", "34100"}}).empty());
    const std::string log = testsupport::logTextSince(mark);
    EXPECT_EQ(Count(log, "Enter Func CMainWindow::LoginServer"), 1u) << log;
    const std::size_t nThreads = Count(log, "Enter Func LoginThread");
    EXPECT_GE(nThreads, 1u);
    EXPECT_LE(nThreads, 2u);
    int nRunning = 0;
    for (std::size_t at = log.find(" Func LoginThread"); at != std::string::npos; at = log.find(" Func LoginThread", at + 1)) {
        nRunning += log.compare(at - 5, 5, "Enter") == 0 ? 1 : -1;
        EXPECT_LE(nRunning, 1) << log;
    }
}

TEST_F(CMainWindowLoginTest, ReportsOfReplacedSessionsAreIgnoredAndTwoDisconnectsStartOneLoop) {
    auto server = Server();
    s_pWindow->Start(1, server->address().c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForInfo("资源模式直播中..."));
    const unsigned int nSession = CManager::GetInstance()->GetGeneration();
    const auto post = [](unsigned int nMessage, unsigned int nGeneration) {
        const auto hMain = MainHandle();
        std::thread([=] {
            platform::MessageLoop::instance().post(hMain, nMessage, 0, static_cast<std::intptr_t>(nGeneration));
        }).join();
    };

    const auto mark = testsupport::logMark();
    post(WM_PLAYER_LOGIN_ERROR, nSession - 1);  // a session that this one replaced
    post(WM_PLAYER_DISCONNECT, nSession - 1);
    EXPECT_TRUE(waitFor([&] { return Count(testsupport::logTextSince(mark), "Replaced, Ignored") == 2; }));
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), "资源模式直播中...");
    EXPECT_EQ(Count(testsupport::logTextSince(mark), "Replaced, Ignored"), 2u);

    // Two reports of the lost session, both waiting before the window takes the first.
    post(WM_PLAYER_DISCONNECT, nSession);
    post(WM_PLAYER_DISCONNECT, nSession);
    ASSERT_TRUE(WaitForLog(mark, "Enter Func CMainWindow::ReLoginServer"));
    ASSERT_TRUE(WaitForInfo("资源模式直播中..."));
    EXPECT_TRUE(platform::toolkit::runUntil([] { return !s_pWindow->IsReLoginRunning(); }, 10s));
    EXPECT_EQ(Count(testsupport::logTextSince(mark), "Enter Func CMainWindow::ReLoginServer"), 1u);
    EXPECT_EQ(server->requests("control", {{"code", "34100"}}).size(), 2u);
}

TEST_F(CMainWindowLoginTest, VolumeAppliesWhileAnotherThreadHoldsTheSession) {
    // A login thread holds the session (as through a whole connect or answer wait) until the
    // UI thread has set the volume: a volume that waited for the session would never come.
    CManagerTestAccess access(CManager::GetInstance());
    std::atomic<bool> bHeld{false}, bVolumeSet{false}, bSetWhileHeld{false};
    std::thread holder([&] {
        std::lock_guard lock(access.SessionLock());
        bHeld = true;
        for (int i = 0; i < 2000 && !bVolumeSet; ++i) std::this_thread::sleep_for(5ms);
        bSetWhileHeld = bVolumeSet.load();
    });
    while (!bHeld) std::this_thread::sleep_for(1ms);
    CManager::GetInstance()->SetVolume(30);
    bVolumeSet = true;
    holder.join();
    EXPECT_TRUE(bSetWhileHeld);
    EXPECT_EQ(access.StoredVolume(), 30);
    CManager::GetInstance()->SetVolume(CMainWindowTestAccess::Volume(s_pWindow));
}

TEST_F(CMainWindowLoginTest, MuteTakesEffectWhileTheServerHoldsTheLoginAnswer) {
    // The server takes logins and never answers: each attempt waits out its receive limit.
    auto silent = Server({"--silent-after", "0.001"});
    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, silent->address().c_str(), "1024", "", 1);
    // The second login is the re-login loop's, with no cover over the window.
    ASSERT_TRUE(WaitForRequests(*silent, "control", {{"code", "34100"}}, 2));
    ASSERT_TRUE(WaitForLog(mark, "Enter Func CMainWindow::ReLoginServer"));
    ClickElement(CMainWindowTestAccess::MuteBtn(s_pWindow));
    CManagerTestAccess access(CManager::GetInstance());
    EXPECT_EQ(CMainWindowTestAccess::Mute(s_pWindow), 1);
    EXPECT_EQ(platform::toolkit::buttonImage(CMainWindowTestAccess::MuteBtn(s_pWindow), 0),
              XImage_LoadFile(L".//images/playbtn//mute_normal.png", true));
    EXPECT_EQ(access.StoredVolume(), 0);
    EXPECT_EQ(access.EngineVolume(), 0);  // the attempt's player exists from before its connect
    // In the log: the click was served inside the attempt, before it gave up waiting.
    ASSERT_TRUE(WaitForRequests(*silent, "control", {{"code", "34100"}}, 3));
    const std::string log = testsupport::logTextSince(mark);
    const std::size_t nReLogin = log.find("Enter Func CMainWindow::ReLoginServer");
    const std::size_t nLogin = log.find("Enter CManager::LoginServer", nReLogin);
    const std::size_t nClick = log.find("Exit Func CMainWindow::OnEventVolBtnClick", nReLogin);
    const std::size_t nGaveUp = log.find("Exit CManager::StartPlay", nLogin);
    ASSERT_NE(nClick, std::string::npos);
    ASSERT_NE(nGaveUp, std::string::npos);
    EXPECT_LT(nLogin, nClick);
    EXPECT_LT(nClick, nGaveUp) << log;
    ClickElement(CMainWindowTestAccess::MuteBtn(s_pWindow));
    EXPECT_EQ(access.StoredVolume(), CMainWindowTestAccess::Volume(s_pWindow));
}

TEST_F(CMainWindowLoginTest, StopEndsTheReLoginLoopForGood) {
    auto refusing = Server({"--return-code", "34100=1"});
    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, refusing->address().c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForRequests(*refusing, "control", {{"code", "34100"}}, 2));
    ASSERT_TRUE(s_pWindow->IsReLoginRunning());
    ClickElement(CMainWindowTestAccess::StopBtn(s_pWindow));
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), "");
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
    // The loop ends with the attempt under way, and the stop's release follows it.
    ASSERT_TRUE(WaitForLog(mark, "Exit Func CMainWindow::ReLoginServer"));
    ASSERT_TRUE(WaitForLog(mark, "Enter CManager::Stop"));
    ASSERT_TRUE(WaitForLog(mark, "Exit Func CManager::Release"));
    const std::string log = testsupport::logTextSince(mark);
    EXPECT_LT(log.find("Exit Func CMainWindow::ReLoginServer"), log.find("Enter CManager::Stop"));
    // Every login the player sent reached the server, and the server saw none after them.
    const std::size_t nSent = Count(log, "Enter CManager::LoginServer PlayType is 1");
    EXPECT_EQ(Count(log.substr(log.find("Exit Func CMainWindow::ReLoginServer")), "Enter CManager::LoginServer"), 0u);
    EXPECT_EQ(refusing->requests("control", {{"code", "34100"}}).size(), nSent);
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), "");
}

TEST_F(CMainWindowLoginTest, StopOfALiveSessionLeavesTheWindowAnsweringBeforeTheReleaseEnds) {
    auto server = Server();
    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, server->address().c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForInfo("资源模式直播中..."));
    ASSERT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "1"}}));
    // Another thread holds the session, as a release that waits for the server would: the
    // stop's release cannot end before it lets go, which it does once the window answered.
    CManagerTestAccess access(CManager::GetInstance());
    std::atomic<bool> bHeld{false}, bLetGo{false};
    std::thread holder([&] {
        std::lock_guard lock(access.SessionLock());
        bHeld = true;
        for (int i = 0; i < 4000 && !bLetGo; ++i) std::this_thread::sleep_for(5ms);
    });
    while (!bHeld) std::this_thread::sleep_for(1ms);
    ClickElement(CMainWindowTestAccess::StopBtn(s_pWindow));
    ClickElement(CMainWindowTestAccess::MuteBtn(s_pWindow));
    // The idle look and the mute, both at once; the session's player still exists.
    EXPECT_EQ(TextOf(CMainWindowTestAccess::PlayInfo(s_pWindow)), "");
    EXPECT_FALSE(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)));
    EXPECT_EQ(CMainWindowTestAccess::Mute(s_pWindow), 1);
    EXPECT_EQ(access.EngineVolume(), 0);
    bLetGo = true;
    holder.join();
    ASSERT_TRUE(WaitForLog(mark, "Exit Func CManager::Release"));
    EXPECT_TRUE(server->waitForRequest("control", {{"code", "34104"}, {"action", "0"}}));
    const std::string log = testsupport::logTextSince(mark);
    const std::size_t nStopClick = log.find("Exit Func CMainWindow::OnEventStopBtnClick");
    const std::size_t nMuteClick = log.find("Exit Func CMainWindow::OnEventVolBtnClick", nStopClick);
    const std::size_t nStop = log.find("Enter CManager::Stop");
    ASSERT_NE(nStopClick, std::string::npos);
    ASSERT_NE(nMuteClick, std::string::npos);
    EXPECT_LT(nMuteClick, nStop);
    EXPECT_LT(nStop, log.find("Exit Func CManager::Release", nStop));
    ClickElement(CMainWindowTestAccess::MuteBtn(s_pWindow));
}

}  // namespace
