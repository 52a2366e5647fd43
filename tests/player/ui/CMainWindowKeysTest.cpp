// The main window's keys, pressed with xdotool on the window of an on-demand session of the
// media server simulator (play and pause, seeks of 10 s through the play slider's seek, volume,
// mute, full screen), nothing while a box is open or where live sessions have no play bar;
// and the time under the pointer in a label above the play slider.
#include <cstdlib>
#include <memory>

#include "engine/Ombrix.h"
#include "player/ui/CCoverWind.h"
#include "player/ui/CMsgBox.h"
#include "player/ui/CMsgBoxList.h"
#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/MsgBoxHelper.h"
#include "tests/support/OnDemandFolder.h"

using namespace std::chrono_literals;
using testsupport::xdotool;
using Access = CMainWindowTestAccess;

namespace {

// The on-demand file: one colour, so that what covers the pane is told from the video.
constexpr std::uint32_t VIDEO_RGB = 0x3070C0;

class CMainWindowKeysTest : public MainWindowFixture {
protected:
    // An on-demand request for a 60-second file, playing with its play bar shown.
    void StartOnDemand() {
        testsupport::ClipSpec spec;
        spec.seconds = 60.0;
        spec.audioRate = 24000;
        spec.background = "0x3070C0";
        vod = std::make_unique<testsupport::OnDemandFolder>("vod/lesson/part1.mp4", spec);
        testsupport::MediaServerConfig config;
        config.webPort = 0;
        config.vodFolder = vod->path();
        server = std::make_unique<testsupport::MediaServerProcess>(config);
        const auto mark = testsupport::logMark();
        s_pWindow->Start(3, server->address().c_str(), "0", "/vod/lesson/part1.mp4", 0);
        ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
        WaitForLoginCover(mark);
        ASSERT_TRUE(waitFor([] { return platform::toolkit::elementShown(Access::PlaySlider(s_pWindow)); }));
        ASSERT_EQ(s_pWindow->GetPlayState(), 1);
        ASSERT_GT(Access::Duration(s_pWindow), 20);
    }

    // The login cover has gone (keys wait while a cover is open).
    static void WaitForLoginCover(const testsupport::LogMark& mark) {
        ASSERT_TRUE(WaitForLog(mark, "Exit CCoverWind::CreateWinow"));
        ASSERT_TRUE(waitFor([] { return CCoverWind::GetInstance()->GetOpenCount() == 0; }));
    }


    std::vector<testsupport::ServerRequest> Requests(const char* pOper) const {
        return server->requests("control", {{"code", "35106"}, {"oper", pOper}});
    }

    bool WaitForRequests(const char* pOper, std::size_t count) const {
        return platform::toolkit::runUntil([&] { return Requests(pOper).size() >= count; }, 15s);
    }

    static int EngineVolume() {
        CManagerTestAccess access(CManager::GetInstance());
        return Omx_GetVolume(access.Player());
    }

    std::unique_ptr<testsupport::OnDemandFolder> vod;
    std::unique_ptr<testsupport::MediaServerProcess> server;
};

TEST_F(CMainWindowKeysTest, EachKeyReachesItsAction) {
    StartOnDemand();

    // Space pauses and resumes, as the play button.
    Press("space");
    ASSERT_TRUE(WaitForRequests("2", 1));
    EXPECT_EQ(s_pWindow->GetPlayState(), 2);
    Press("space");
    ASSERT_TRUE(WaitForRequests("1", 1));
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);

    // Right and Left seek 10 s from the position shown, once each, behind the seek cover.
    ASSERT_TRUE(platform::toolkit::runUntil([] { return Access::Pos(s_pWindow) >= 2; }, 15s));
    for (const auto& [pKey, nStep] : {std::pair{"Right", 10}, std::pair{"Left", -10}}) {
        const auto mark = testsupport::logMark();
        const std::size_t nSeeks = Requests("3").size();
        const int nFrom = Access::Pos(s_pWindow);
        Press(pKey);
        ASSERT_TRUE(WaitForRequests("3", nSeeks + 1)) << pKey;
        const int nSeek = std::stoi(Requests("3").back().field("seek"));
        EXPECT_GE(nSeek, std::max(0, nFrom + nStep)) << pKey;
        EXPECT_LE(nSeek, std::max(0, nFrom + nStep) + 2) << pKey;
        ASSERT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread")) << pKey;
        pump(300);  // the cover's window goes
        EXPECT_EQ(Requests("3").size(), nSeeks + 1) << pKey;
        EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    }

    // Up and Down by 5, M mutes and unmutes.
    const int nVolume = Access::Volume(s_pWindow);
    Press("Up");
    EXPECT_EQ(Access::Volume(s_pWindow), nVolume + 5);
    EXPECT_EQ(EngineVolume(), nVolume + 5);
    Press("Down Down");
    EXPECT_EQ(Access::Volume(s_pWindow), nVolume - 5);
    EXPECT_EQ(EngineVolume(), nVolume - 5);
    Press("m");
    EXPECT_EQ(Access::Mute(s_pWindow), 1);
    EXPECT_EQ(EngineVolume(), 0);
    Press("m");
    EXPECT_EQ(Access::Mute(s_pWindow), 0);
    EXPECT_EQ(EngineVolume(), nVolume - 5);

    // F fills the screen and F again (or Esc) comes back.
    const auto size = platform::toolkit::screenSize();
    const auto hPane = XWnd_GetHWnd(s_pWindow->GetVideoWnd(0));
    const auto pane = probe().geometry(hPane);
    for (const char* pLeave : {"f", "Escape"}) {
        Press("f");
        EXPECT_TRUE(s_pWindow->IsFullScreen()) << pLeave;
        EXPECT_TRUE(waitFor([&] {
            const auto p = probe().geometry(hPane);
            return p.width == size.width && p.height == size.height;
        })) << pLeave;
        Press(pLeave);
        EXPECT_FALSE(s_pWindow->IsFullScreen()) << pLeave;
        EXPECT_TRUE(waitFor([&] { return probe().geometry(hPane).height == pane.height; })) << pLeave;
    }
}

// While the exit confirmation is open the keys wait: nothing changes; once it is gone they act.
TEST_F(CMainWindowKeysTest, KeysDoNothingWhileABoxIsOpen) {
    StartOnDemand();
    const int nVolume = Access::Volume(s_pWindow);
    const UiRect rcCancel = CMsgBox(s_pWindow->GetWindow(), "t", "t", 1, 1).GetCancelRect();
    const auto g = probe().geometry(MainHandle());
    const int x = g.x + (g.width - 300) / 2 + rcCancel.x + rcCancel.cx / 2 + 2;
    const int y = g.y + (g.height - 200) / 2 + rcCancel.y + rcCancel.cy / 2 + 35;
    testsupport::MsgBoxHelper helper(probe(), MainHandle(), [x, y] {
        xdotool("windowfocus --sync " + std::to_string(MainHandle()));
        xdotool("key space Right Up m f");
        testsupport::clickAtScreen(x, y);
    });
    XcRect rcClose{};
    XEle_GetRect(XWnd_GetButtonClose(s_pWindow->GetWindow()), &rcClose);
    const auto mark = testsupport::logMark();
    clickAt({g.x + (rcClose.left + rcClose.right) / 2, g.y + (rcClose.top + rcClose.bottom) / 2});
    EXPECT_TRUE(waitFor([&] {
        return testsupport::logTextSince(mark).find("Enter CMsgBox::Domodal") != std::string::npos &&
               CMsgBoxList::GetInstance()->GetSize() == 0;
    }));
    helper.Join();
    ASSERT_TRUE(helper.ClosedByAction());
    pump(300);
    EXPECT_EQ(Access::Volume(s_pWindow), nVolume);
    EXPECT_EQ(Access::Mute(s_pWindow), 0);
    EXPECT_FALSE(s_pWindow->IsFullScreen());
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    EXPECT_TRUE(Requests("2").empty());
    EXPECT_TRUE(Requests("3").empty());

    Press("Up");
    EXPECT_EQ(Access::Volume(s_pWindow), nVolume + 5);
}

// A live session has no play bar: Space, Left and Right leave it alone, the volume still moves.
TEST_F(CMainWindowKeysTest, LiveSessionsTakeNoPlayOrSeekKeys) {
    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    testsupport::MediaServerConfig config;
    config.webPort = 0;
    config.liveMedia = testsupport::makeClip(spec);
    server = std::make_unique<testsupport::MediaServerProcess>(config);
    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, server->address().c_str(), "1024", "", 1);
    ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
    WaitForLoginCover(mark);
    ASSERT_EQ(s_pWindow->GetPlayState(), 1);
    const int nVolume = Access::Volume(s_pWindow);
    Press("space Left Right Up");
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
    const std::string log = testsupport::logTextSince(mark);
    EXPECT_EQ(log.find("CMainWindow::OnEventPlayBtnClick"), std::string::npos);
    EXPECT_EQ(log.find("ShowCoverWindThread"), std::string::npos);
    EXPECT_EQ(Access::Volume(s_pWindow), std::min(100, nVolume + 5));
}

// Over the play slider a label above it shows the time a click there seeks to (a quarter of
// the file at a quarter of the track), over the pane's picture; it goes when the pointer leaves.
TEST_F(CMainWindowKeysTest, HoveringThePlaySliderShowsTheTimeUnderThePointer) {
    StartOnDemand();
    const int nDuration = Access::Duration(s_pWindow);
    HELE hSlider = Access::PlaySlider(s_pWindow);
    HELE hTip = Access::SeekTip(s_pWindow);
    XcRect rcSlider{}, rcThumb{};
    XEle_GetRect(hSlider, &rcSlider);
    XEle_GetRect(XSliderBar_GetButton(hSlider), &rcThumb);
    const int nThumb = rcThumb.right - rcThumb.left;
    const int nSpan = rcSlider.right - rcSlider.left - nThumb;
    // A quarter of the way (rounded up, so the position is not just short of it).
    const XcPoint at = screenPoint(s_pWindow->GetWindow(), rcSlider.left + nThumb / 2 + (nSpan + 3) / 4,
                                   (rcSlider.top + rcSlider.bottom) / 2);
    EXPECT_FALSE(platform::toolkit::elementShown(hTip));
    pointerTo({at.x - 20, at.y});
    pointerTo(at);
    ASSERT_TRUE(waitFor([&] { return platform::toolkit::elementShown(hTip); }));
    char szQuarter[128];
    CMainWindow::FormatTime(nDuration / 4, szQuarter);
    ASSERT_TRUE(waitFor([&] { return TextOf(hTip) == szQuarter; })) << TextOf(hTip) << " " << szQuarter;

    // Above the slider, in window coordinates, and drawn over the pane.
    XcRect rcTip{};
    XEle_GetRect(hTip, &rcTip);
    const auto window = probe().geometry(MainHandle());
    const auto pane = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));
    const int nSliderTop = window.y + XWnd_GetCaptionHeight(s_pWindow->GetWindow()) + rcSlider.top;
    EXPECT_LE(window.y + rcTip.bottom, nSliderTop);
    const int nProbeY = window.y + rcTip.top + 2;
    ASSERT_LT(nProbeY, pane.y + pane.height);
    ASSERT_TRUE(waitFor([] {
        const auto shot = probe().capture();
        const auto p = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));
        const std::uint32_t rgb = shot.at(p.x + p.width / 2, p.y + p.height / 2);
        return std::abs(static_cast<int>(rgb & 0xFF) - static_cast<int>(VIDEO_RGB & 0xFF)) < 40;
    }));  // the video shows
    const std::uint32_t rgbTip = probe().capture().at(window.x + rcTip.left + 3, nProbeY);
    EXPECT_LT(rgbTip & 0xFF, 0x60u) << std::hex << rgbTip;  // the label's dark grey, not the blue picture

    // A click there seeks to the time shown.
    const std::size_t nSeeks = Requests("3").size();
    const auto mark = testsupport::logMark();
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(WaitForRequests("3", nSeeks + 1));
    EXPECT_EQ(std::stoi(Requests("3").back().field("seek")), nDuration / 4);
    ASSERT_TRUE(WaitForLog(mark, "Exit Func ShowCoverWindThread"));
    pump(300);

    // Off the slider the label goes.
    pointerTo({at.x, pane.y + pane.height / 2});
    EXPECT_TRUE(waitFor([&] { return !platform::toolkit::elementShown(hTip); }));
}

}  // namespace
