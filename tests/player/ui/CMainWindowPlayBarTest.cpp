// The play bar: the time texts, progress from the session's messages, and real clicks and
// drags on an on-demand session of the media server simulator (pause, resume, seek, the far
// right end, mute, volume, stop).
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/Ombrix.h"
#include "platform/messaging/MessageLoop.h"
#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/OnDemandFolder.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;
using testsupport::xdotool;
using Access = CMainWindowTestAccess;

namespace {

TEST(CMainWindowFormatTime, WritesHoursMinutesAndSeconds) {
    const struct {
        int nSeconds;
        const char* pText;
    } cases[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {-61, "00:-1:-1"}};
    for (const auto& c : cases) {
        char szText[128];
        CMainWindow::FormatTime(c.nSeconds, szText);
        EXPECT_STREQ(szText, c.pText) << c.nSeconds;
    }
    CMainWindow::FormatTime(5, nullptr);  // nothing to write to
}

class CMainWindowPlayBarTest : public MainWindowFixture {
protected:
    static void Post(unsigned int nMessage, std::uintptr_t wParam, std::intptr_t lParam) {
        const auto hMain = MainHandle();
        std::thread([=] { platform::MessageLoop::instance().post(hMain, nMessage, wParam, lParam); }).join();
        pump(200);
    }

    static bool Shown(HELE hEle) { return platform::toolkit::elementShown(hEle); }
    static HIMAGE PlayBtnImage() { return platform::toolkit::buttonImage(Access::PlayBtn(s_pWindow), 0); }
    static HIMAGE Image(const wchar_t* pPath) { return XImage_LoadFile(pPath, true); }
    static HIMAGE PlayImage() { return Image(L".//images/playbtn//play_normal.png"); }
    static HIMAGE PauseImage() { return Image(L".//images/playbtn//pause_normal.png"); }
    static int EngineVolume() {
        CManagerTestAccess access(CManager::GetInstance());
        return Omx_GetVolume(access.Player());
    }

    // Starts an on-demand request for a 60-second file and waits until its play bar shows.
    void StartOnDemand() {
        testsupport::ClipSpec spec;
        spec.seconds = 60.0;
        spec.audioRate = 24000;
        vod = std::make_unique<testsupport::OnDemandFolder>("vod/lesson/part1.mp4", spec);
        testsupport::MediaServerConfig config;
        config.webPort = 0;
        config.vodFolder = vod->path();
        server = std::make_unique<testsupport::MediaServerProcess>(config);
        const auto mark = testsupport::logMark();
        s_pWindow->Start(3, server->address().c_str(), "0", "/vod/lesson/part1.mp4", 0);
        ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
        ASSERT_TRUE(waitFor([] { return Shown(Access::PlaySlider(s_pWindow)) && PlayBtnImage() == PauseImage(); }));
        ASSERT_EQ(s_pWindow->GetPlayState(), 1);
        ASSERT_GT(Access::Duration(s_pWindow), 0);
    }

    bool WaitForControl(const testsupport::MediaServerProcess::Fields& fields, std::size_t count = 1) {
        return platform::toolkit::runUntil(
            [&] {
                auto lines = server->requests("control", fields);
                return lines.size() >= count;
            },
            15s);
    }

    // The screen point of the middle of a slider's thumb, where its position puts it.
    static XcPoint ThumbPoint(HELE hSlider) {
        XcRect rcSlider{}, rcThumb{};
        XEle_GetRect(hSlider, &rcSlider);
        XEle_GetRect(XSliderBar_GetButton(hSlider), &rcThumb);
        const int nThumb = rcThumb.right - rcThumb.left;
        const int nRange = hSlider == Access::PlaySlider(s_pWindow) ? 10000 : 100;
        const int x = rcSlider.left +
                      static_cast<int>(static_cast<long long>(rcSlider.right - rcSlider.left - nThumb) *
                                       XSliderBar_GetPos(hSlider) / nRange) + nThumb / 2;
        return screenPoint(s_pWindow->GetWindow(), x, (rcSlider.top + rcSlider.bottom) / 2);
    }

    // Presses a slider's thumb (at once, before progress moves it on).
    static XcPoint PressThumb(HELE hSlider) {
        const XcPoint thumb = ThumbPoint(hSlider);
        EXPECT_TRUE(xdotool("mousemove " + std::to_string(thumb.x) + " " + std::to_string(thumb.y) + " mousedown 1"));
        pump(150);
        return thumb;
    }

    // Presses the play slider's thumb, moves it to screen x and releases the button there;
    // the slider's position while it was held.
    static int DragThumbTo(int x) {
        const XcPoint thumb = PressThumb(Access::PlaySlider(s_pWindow));
        pointerTo({thumb.x + (x - thumb.x) / 2, thumb.y});
        pointerTo({x, thumb.y});
        pump(150);
        // Held: the time text goes on with the progress, the slider stays where it was put.
        const int nPos = XSliderBar_GetPos(Access::PlaySlider(s_pWindow));
        const std::string time = TextOf(Access::TimeText(s_pWindow));
        EXPECT_TRUE(platform::toolkit::runUntil([&] { return TextOf(Access::TimeText(s_pWindow)) != time; }, 3s));
        EXPECT_EQ(XSliderBar_GetPos(Access::PlaySlider(s_pWindow)), nPos);
        EXPECT_TRUE(xdotool("mouseup 1"));
        pump(150);
        return nPos;
    }

    std::unique_ptr<testsupport::OnDemandFolder> vod;
    std::unique_ptr<testsupport::MediaServerProcess> server;
};

TEST_F(CMainWindowPlayBarTest, PlayStartedAndProgressShowTheTimesForOnDemandAndLocalOnly) {
    s_pWindow->Start(3, "127.0.0.1", "0", "/vod/a.mp4", 0);
    Access::StopLogins(s_pWindow);
    Post(WM_PLAYER_PLAY_STARTED, 1, 3725);
    EXPECT_TRUE(Shown(Access::PlaySlider(s_pWindow)));
    EXPECT_TRUE(Shown(Access::TimeText(s_pWindow)));
    EXPECT_EQ(TextOf(Access::TimeText(s_pWindow)), "00:00:00/01:02:05");
    EXPECT_EQ(PlayBtnImage(), PauseImage());

    Post(WM_PLAYER_PLAY_TIME, 3725, 1862);
    EXPECT_EQ(TextOf(Access::TimeText(s_pWindow)), "00:31:02/01:02:05");
    EXPECT_EQ(XSliderBar_GetPos(Access::PlaySlider(s_pWindow)), 1862 * 10000 / 3725);
    Post(WM_PLAYER_PLAY_TIME, 0, 5);  // no duration: the text only
    EXPECT_EQ(TextOf(Access::TimeText(s_pWindow)), "00:00:05/00:00:00");
    EXPECT_EQ(XSliderBar_GetPos(Access::PlaySlider(s_pWindow)), 1862 * 10000 / 3725);

    s_pWindow->Start(1, "127.0.0.1", "0", "", 1);  // live: progress is ignored
    Access::StopLogins(s_pWindow);
    EXPECT_FALSE(Shown(Access::PlaySlider(s_pWindow)));
    Post(WM_PLAYER_PLAY_TIME, 3725, 100);
    EXPECT_EQ(TextOf(Access::TimeText(s_pWindow)), "");
}

TEST_F(CMainWindowPlayBarTest, PlayPausesAndResumesAndTheThumbOrAClickOnTheTrackSeeksOnce) {
    StartOnDemand();
    const int nDuration = Access::Duration(s_pWindow);
    const auto window = probe().geometry(MainHandle());

    ClickElement(Access::PlayBtn(s_pWindow));
    ASSERT_TRUE(WaitForControl({{"code", "35106"}, {"oper", "2"}}));
    EXPECT_EQ(s_pWindow->GetPlayState(), 2);
    EXPECT_EQ(PlayBtnImage(), PlayImage());
    ClickElement(Access::PlayBtn(s_pWindow));
    ASSERT_TRUE(WaitForControl({{"code", "35106"}, {"oper", "1"}}));
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    EXPECT_EQ(PlayBtnImage(), PauseImage());

    struct Drag {
        const char* name;
        int x;  // screen x to release at
    };
    for (const Drag& drag : {Drag{"middle", window.x + window.width / 2}, Drag{"far right", window.x + window.width - 1}}) {
        const auto mark = testsupport::logMark();
        const std::size_t nSeeks = server->requests("control", {{"code", "35106"}, {"oper", "3"}}).size();
        const int nPos = DragThumbTo(drag.x);
        int nExpected = static_cast<int>(static_cast<long long>(nPos) * nDuration / 10000);
        if (nExpected == nDuration) nExpected = 0;
        if (std::string(drag.name) == "far right") {
            EXPECT_EQ(nPos, 10000);
            EXPECT_EQ(nExpected, 0);
        }
        ASSERT_TRUE(WaitForControl({{"code", "35106"}, {"oper", "3"}}, nSeeks + 1)) << drag.name;
        const auto seeks = server->requests("control", {{"code", "35106"}, {"oper", "3"}});
        EXPECT_EQ(seeks.back().field("seek"), std::to_string(nExpected)) << drag.name;
        ASSERT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread")) << drag.name;  // the cover's second
        const std::string log = testsupport::logTextSince(mark);
        EXPECT_NE(log.find("Enter Func CMainWindow::OnPlaySliderBarLButtonDown"), std::string::npos) << drag.name;
        EXPECT_EQ(log.find("CMainWindow::OnPlaySliderBarLButtonUp"), std::string::npos) << drag.name;  // untraced
        pump(300);  // the cover's window goes
        EXPECT_EQ(server->requests("control", {{"code", "35106"}, {"oper", "3"}}).size(), nSeeks + 1) << drag.name;
        EXPECT_EQ(s_pWindow->GetPlayState(), 1);
        EXPECT_EQ(PlayBtnImage(), PauseImage());
    }

    // A click on the track at a quarter, away from the thumb, seeks there the same way.
    const auto mark = testsupport::logMark();
    const std::size_t nSeeks = server->requests("control", {{"code", "35106"}, {"oper", "3"}}).size();
    clickAt({window.x + window.width / 4, ThumbPoint(Access::PlaySlider(s_pWindow)).y});
    ASSERT_TRUE(WaitForControl({{"code", "35106"}, {"oper", "3"}}, nSeeks + 1));
    const int nSeek = std::stoi(server->requests("control", {{"code", "35106"}, {"oper", "3"}}).back().field("seek"));
    EXPECT_GE(nSeek, nDuration / 5);
    EXPECT_LE(nSeek, nDuration * 3 / 10);
    EXPECT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread"));
}

TEST_F(CMainWindowPlayBarTest, MuteVolumeAndStop) {
    StartOnDemand();
    EXPECT_EQ(EngineVolume(), 50);
    HELE hVolume = Access::VolumeSlider(s_pWindow);

    ClickElement(Access::MuteBtn(s_pWindow));
    EXPECT_EQ(EngineVolume(), 0);
    EXPECT_EQ(XSliderBar_GetPos(hVolume), 0);
    EXPECT_EQ(platform::toolkit::buttonImage(Access::MuteBtn(s_pWindow), 0), Image(L".//images/playbtn//mute_normal.png"));
    ClickElement(Access::MuteBtn(s_pWindow));
    EXPECT_EQ(EngineVolume(), 50);
    EXPECT_EQ(XSliderBar_GetPos(hVolume), 50);

    // While muted, the volume thumb dragged to the left: the engine follows the slider, the
    // muted look stays until the thumb is released, which stores the volume and unmutes.
    ClickElement(Access::MuteBtn(s_pWindow));
    const XcPoint thumb = PressThumb(hVolume);
    pointerTo({thumb.x + 25, thumb.y});
    const int nMoved = XSliderBar_GetPos(hVolume);
    EXPECT_GT(nMoved, 0);
    EXPECT_EQ(EngineVolume(), nMoved);
    EXPECT_EQ(Access::Mute(s_pWindow), 1);
    EXPECT_EQ(platform::toolkit::buttonImage(Access::MuteBtn(s_pWindow), 0), Image(L".//images/playbtn//mute_normal.png"));
    ASSERT_TRUE(xdotool("mouseup 1"));
    pump(200);
    const int nVolume = Access::Volume(s_pWindow);
    EXPECT_EQ(nVolume, nMoved);
    EXPECT_NE(nVolume, 50);
    EXPECT_EQ(Access::Mute(s_pWindow), 0);
    EXPECT_EQ(platform::toolkit::buttonImage(Access::MuteBtn(s_pWindow), 0), Image(L".//images/playbtn//mute0_normal.png"));
    EXPECT_EQ(EngineVolume(), nVolume);
    ClickElement(Access::MuteBtn(s_pWindow));
    ClickElement(Access::MuteBtn(s_pWindow));
    EXPECT_EQ(EngineVolume(), nVolume);  // unmuting restores the stored volume

    // Stop: the idle look, the play state kept.
    ClickElement(Access::StopBtn(s_pWindow));
    EXPECT_FALSE(Shown(Access::PlaySlider(s_pWindow)));
    EXPECT_FALSE(Shown(Access::TimeText(s_pWindow)));
    EXPECT_EQ(TextOf(Access::PlayInfo(s_pWindow)), "");
    EXPECT_EQ(PlayBtnImage(), PlayImage());
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    ASSERT_TRUE(server->waitForRequest("close", {}, 10s));
    // The stopped session's connection is gone on purpose: its report logs nothing in again.
    Post(WM_PLAYER_DISCONNECT, 0, CManager::GetInstance()->GetGeneration());
    EXPECT_FALSE(s_pWindow->IsReLoginRunning());
    EXPECT_EQ(TextOf(Access::PlayInfo(s_pWindow)), "");

    // A new session plays at what the user set: muted, nothing.
    ClickElement(Access::MuteBtn(s_pWindow));
    const auto mark = testsupport::logMark();
    s_pWindow->Start(3, server->address().c_str(), "0", "/vod/lesson/part1.mp4", 0);
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    EXPECT_EQ(EngineVolume(), 0);
    ClickElement(Access::MuteBtn(s_pWindow));
    EXPECT_EQ(EngineVolume(), nVolume);
}

// The speed control: disabled at the normal speed on demand (the server paces the stream);
// for a local course a click steps to the next speed, the course reader following each step;
// a new request is at the normal speed.
TEST_F(CMainWindowPlayBarTest, SpeedControlStepsALocalCourseAndStaysOffOnDemand) {
    const HELE hSpeed = Access::SpeedBtn(s_pWindow);
    const auto text = [&] { return platform::toolkit::elementText(hSpeed); };
    StartOnDemand();
    EXPECT_FALSE(platform::toolkit::elementEnabled(hSpeed));
    EXPECT_EQ(text(), L"1.0倍");

    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 20.0;
    const std::string marker = testsupport::makeCourse(dir.file("course"), {{testsupport::makeClip(spec), 20}});
    const auto mark = testsupport::logMark();
    ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    ASSERT_TRUE(waitFor([] { return Shown(Access::PlaySlider(s_pWindow)); }));
    EXPECT_TRUE(platform::toolkit::elementEnabled(hSpeed));
    const auto readerSpeed = [] { return CManagerTestAccess(CManager::GetInstance()).Reader().GetSpeed(); };
    EXPECT_EQ(readerSpeed(), 100);

    ClickElement(hSpeed);
    EXPECT_TRUE(waitFor([&] { return text() == L"1.25倍"; }));
    EXPECT_EQ(readerSpeed(), 125);
    for (int i = 0; i < 3; ++i) ClickElement(hSpeed);
    // Past the fastest the next click starts again at the slowest.
    EXPECT_TRUE(waitFor([&] { return text() == L"0.5倍"; }));
    EXPECT_EQ(readerSpeed(), 50);
    // The keys step one speed at a time and stop at either end.
    ASSERT_TRUE(waitFor([] { return CCoverWind::GetInstance()->GetOpenCount() == 0; }));
    Press("bracketleft");
    EXPECT_EQ(text(), L"0.5倍");
    Press("bracketright bracketright");
    EXPECT_TRUE(waitFor([&] { return text() == L"1.0倍"; }));
    EXPECT_EQ(readerSpeed(), 100);
    Press("bracketright bracketright bracketright bracketright bracketright");
    EXPECT_TRUE(waitFor([&] { return text() == L"2.0倍"; }));
    EXPECT_EQ(readerSpeed(), 200);

    s_pWindow->Start(3, server->address().c_str(), "0", "/vod/lesson/part1.mp4", 0);
    EXPECT_FALSE(platform::toolkit::elementEnabled(hSpeed));
    EXPECT_EQ(text(), L"1.0倍");
}

}  // namespace

namespace {

// The seconds of a time text's position ("hh:mm:ss/..."); -1 when there is none.
int PosOf(const std::string& time) {
    int nHours = 0, nMinutes = 0, nSeconds = 0;
    return std::sscanf(time.c_str(), "%d:%d:%d/", &nHours, &nMinutes, &nSeconds) == 3
               ? nHours * 3600 + nMinutes * 60 + nSeconds
               : -1;
}

// A local course goes on where it was left: stopped at about half of its 40 seconds, it opens
// again with a seek there (the reader's seek, the time text, a notice in the play
// information); stopped within 10 seconds of its start, it opens at its start.
TEST_F(CMainWindowPlayBarTest, ALocalCourseOpensAgainWhereItWasLeft) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 10.0;
    spec.width = 160;
    spec.height = 120;
    spec.audioRate = 24000;
    const std::string clip = testsupport::makeClip(spec);
    testsupport::makeCourse(dir.path(), {{clip, 10}, {clip, 10}, {clip, 10}, {clip, 10}});
    const auto time = [] { return PosOf(TextOf(Access::TimeText(s_pWindow))); };
    const auto open = [&] {
        const auto mark = testsupport::logMark();
        s_pWindow->Start(4, "", "", dir.path().c_str(), 0);
        EXPECT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
        EXPECT_TRUE(waitFor([] { return Shown(Access::PlaySlider(s_pWindow)); }));
        EXPECT_TRUE(WaitForCoversGone(mark));
        return mark;
    };
    // Clicks the play slider's track at a part of the window's width and waits for the seek.
    const auto clickTrack = [&](double dPart) {
        const auto window = probe().geometry(MainHandle());
        const auto mark = testsupport::logMark();
        clickAt({window.x + static_cast<int>(window.width * dPart), ThumbPoint(Access::PlaySlider(s_pWindow)).y});
        EXPECT_TRUE(WaitForLog(mark, "Exit CMp4Reader::Seek"));
        EXPECT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread"));  // the seek's cover
    };
    const std::string seekLine = "Enter CMp4Reader::Seek, Seek Time is ";

    auto mark = open();
    clickTrack(0.5);
    ASSERT_TRUE(platform::toolkit::runUntil([&] { return time() >= 18; }, 20s));
    const int nLeft = time();
    EXPECT_LE(nLeft, 25);
    Access::ClickStop(s_pWindow);

    mark = open();
    ASSERT_TRUE(WaitForLog(mark, "Exit CMp4Reader::Seek"));
    std::string log = testsupport::logTextSince(mark);
    const int nResumed = std::stoi(log.substr(log.find(seekLine) + seekLine.size()));
    EXPECT_GE(nResumed, nLeft);
    EXPECT_LE(nResumed, nLeft + 2);
    char szResumed[128];
    CMainWindow::FormatTime(nResumed, szResumed);
    EXPECT_EQ(TextOf(Access::PlayInfo(s_pWindow)), std::string("从上次的位置 ") + szResumed + " 继续播放");
    EXPECT_GE(time(), nResumed);
    ASSERT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread"));  // the seek's cover, as the slider's
    ASSERT_TRUE(WaitForCoversGone(mark));

    // Left near its start, the course opens at its start, without a seek.
    clickTrack(0.05);
    ASSERT_TRUE(platform::toolkit::runUntil([&] { return time() >= 0 && time() < 10; }, 20s));
    Access::ClickStop(s_pWindow);
    mark = open();
    ASSERT_TRUE(platform::toolkit::runUntil([&] { return time() >= 1; }, 20s));
    EXPECT_LT(time(), 10);
    EXPECT_EQ(testsupport::logTextSince(mark).find(seekLine), std::string::npos);
    EXPECT_EQ(TextOf(Access::PlayInfo(s_pWindow)).rfind("播放文件:", 0), 0u);
}

}  // namespace
