// The main window on a private X server: what it looks like and where its controls sit, the
// exit confirmation (real clicks), the hand-offs through the real title socket with a clock
// the test sets, the stream table fed by a worker thread, and full screen by double click
// and Esc.
#include <thread>

#include "player/ui/CMsgBox.h"
#include "player/ui/CMsgBoxList.h"
#include "tests/player/ui/MainWindowFixture.h"

using namespace std::chrono_literals;
using testsupport::xdotool;

namespace {

class CMainWindowTest : public MainWindowFixture {
protected:
    // Clicks a screen point from a helper thread once a message box is open, while the close
    // handler runs the box here.
    static std::thread ClickInBoxWhenOpen(int x, int y) {
        return InBoxWhenOpen([x, y] {
            xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
            usleep(150000);
            xdotool("click 1");
        });
    }

    // Runs `action` on a helper thread once a message box is open. A box still open 15 s
    // later is cancelled from there, so a missed click fails the test instead of hanging it.
    static std::thread InBoxWhenOpen(std::function<void()> action) {
        s_bBoxLeftOpen = false;
        return std::thread([action] {
            for (int i = 0; i < 3000 && CMsgBoxList::GetInstance()->GetSize() == 0; ++i) usleep(10000);
            usleep(400000);
            action();
            for (int i = 0; i < 1500 && CMsgBoxList::GetInstance()->GetSize() != 0; ++i) usleep(10000);
            if (CMsgBoxList::GetInstance()->GetSize() != 0) {
                s_bBoxLeftOpen = true;
                CMsgBoxList::GetInstance()->CloseAndDelAll();
            }
        });
    }

    // Clicks the main window's close button; the exit confirmation opens.
    static void ClickClose() {
        XcRect rc{};
        XEle_GetRect(XWnd_GetButtonClose(s_pWindow->GetWindow()), &rc);
        const auto g = probe().geometry(MainHandle());
        clickAt({g.x + (rc.left + rc.right) / 2, g.y + (rc.top + rc.bottom) / 2});
    }

    // The screen point of the centre of a rectangle of the 300 x 200 box centred over the
    // main window (client coordinates, or window ones for the caption).
    static XcPoint BoxPoint(const XcRect& rc, bool bCaption) {
        const auto g = probe().geometry(MainHandle());
        const int x = g.x + (g.width - 300) / 2 + (rc.left + rc.right) / 2 + (bCaption ? 0 : 2);
        const int y = g.y + (g.height - 200) / 2 + (rc.top + rc.bottom) / 2 + (bCaption ? 0 : 35);
        return {x, y};
    }

    static void DoubleClickPane() {
        const auto g = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));
        pointerTo({g.x + g.width / 2, g.y + g.height / 2});
        ASSERT_TRUE(xdotool("click --repeat 2 --delay 80 1"));
        pump(400);
    }

    static void PressEscape() {
        ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(MainHandle())));
        ASSERT_TRUE(xdotool("key Escape"));
        pump(400);
    }

    static inline std::atomic<bool> s_bBoxLeftOpen{false};
};

bool Dark(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 0x70 && ((rgb >> 8) & 0xFF) < 0x70 && (rgb & 0xFF) < 0x70; }

TEST_F(CMainWindowTest, FillsTheWorkAreaWithCaptionBlackVideoAndTheControlRow) {
    const auto size = platform::toolkit::screenSize();
    const auto g = probe().geometry(MainHandle());
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, size.width);
    EXPECT_EQ(g.height, platform::toolkit::workAreaHeight());
    EXPECT_EQ(probe().title(MainHandle()), PLAYER_WINDOW_TITLE);
    EXPECT_TRUE(platform::findWindowByTitle(PLAYER_WINDOW_TITLE));  // later starts find it

    const int C = XWnd_GetCaptionHeight(s_pWindow->GetWindow());
    const UiRect& rcPane = s_pWindow->GetVideoRect(0);
    EXPECT_EQ(rcPane.x, 5);
    EXPECT_EQ(rcPane.y, C);
    EXPECT_EQ(rcPane.cx, size.width - 10);
    EXPECT_EQ(rcPane.cy, g.height - C - 45);
    const auto pane = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));
    EXPECT_EQ(pane.x, g.x + 5);
    EXPECT_EQ(pane.y, g.y + C);
    EXPECT_EQ(pane.width, rcPane.cx);
    EXPECT_EQ(pane.height, rcPane.cy);

    const std::string szShot = ::testing::TempDir() + "corvisto-main-window.png";
    probe().savePng(szShot);
    std::printf("screenshot: %s\n", szShot.c_str());
    const auto shot = probe().capture(0);
    EXPECT_TRUE(Dark(shot.at(size.width / 2, C / 2))) << std::hex << shot.at(size.width / 2, C / 2);
    EXPECT_EQ(shot.at(size.width / 2, C + rcPane.cy / 2), 0x000000u);  // the video area
    // The control row: the play, stop and mute buttons show their glyphs on the dark frame.
    XcRect rcClient{};
    XWnd_GetClientRect(s_pWindow->GetWindow(), &rcClient);
    const int L = XWnd_GetClientLeft(s_pWindow->GetWindow());
    const int R = rcClient.bottom - rcClient.top - 28;
    EXPECT_TRUE(testsupport::colourNear(shot.at(L + 110, C + R + 15), 0x363636, 8))
        << std::hex << shot.at(L + 110, C + R + 15);  // between stop and mute: the frame
    for (int x : {20, 60, 120}) {
        bool bGlyph = false;
        for (int dy = 0; dy < 30; ++dy)
            for (int dx = 0; dx < 40; ++dx)
                if (!testsupport::colourNear(shot.at(L + x + dx, C + R + dy), 0x363636, 40)) bGlyph = true;
        EXPECT_TRUE(bGlyph) << "button at " << x;
    }
}

struct CloseCase {
    const char* name;
    int which;  // 0 Cancel, 1 the box's close button, 2 a hand-off
};

class CMainWindowClose : public CMainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CMainWindowClose, ExitConfirmationCancelledKeepsThePlayer) {
    std::thread helper;
    if (GetParam().which == 0) {
        const UiRect rcCancel = CMsgBox(s_pWindow->GetWindow(), "t", "t", 1, 1).GetCancelRect();
        const XcPoint pt = BoxPoint({rcCancel.x, rcCancel.y, rcCancel.x + rcCancel.cx, rcCancel.y + rcCancel.cy}, false);
        helper = ClickInBoxWhenOpen(pt.x, pt.y);
    } else if (GetParam().which == 1) {
        XcRect rcClose{};
        {
            CMsgBox probeBox(s_pWindow->GetWindow(), "t", "t", 1, 1);
            XEle_GetRect(XWnd_GetButtonClose(probeBox.GetWindow()), &rcClose);
        }
        const XcPoint pt = BoxPoint(rcClose, true);
        helper = ClickInBoxWhenOpen(pt.x, pt.y);
    } else {
        s_dwTick += 10000;
        helper = InBoxWhenOpen([] {
            const HandOffRecord record = BuildHandOffRecord(Request(1, "127.0.0.1", "55", "x", 4));
            platform::sendCopyData(PLAYER_WINDOW_TITLE, HANDOFF_RECORD_TAG,
                                   std::as_bytes(std::span(record.data(), record.size())), 10s);
        });
    }
    const auto mark = testsupport::logMark();
    ClickClose();
    EXPECT_TRUE(waitFor([&] {
        return testsupport::logTextSince(mark).find("Enter CMsgBox::Domodal") != std::string::npos &&
               CMsgBoxList::GetInstance()->GetSize() == 0;
    })) << testsupport::logTextSince(mark);
    helper.join();
    EXPECT_FALSE(s_bBoxLeftOpen);
    pump(300);
    EXPECT_TRUE(probe().viewable(MainHandle()));
    EXPECT_EQ(CMsgBoxList::GetInstance()->GetSize(), 0u);
    if (GetParam().which == 2) {
        EXPECT_STREQ(s_pWindow->GetConfID(), "55");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CMainWindowClose,
                         ::testing::Values(CloseCase{"Cancel", 0}, CloseCase{"BoxCloseButton", 1},
                                           CloseCase{"HandOff", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CMainWindowTest, HandOffsWithinThreeSecondsAreDroppedAndLocalCoursesGoToTheLocalStart) {
    s_dwTick += 100000;
    const auto mark = testsupport::logMark();
    ASSERT_EQ(HandOff(Request(1, "127.0.0.1", "1024", "x", 4)), platform::CopyDataResult::Handled);
    EXPECT_EQ(s_pWindow->GetPlayType(), 1);
    EXPECT_STREQ(s_pWindow->GetConfID(), "1024");
    EXPECT_EQ(s_pWindow->GetUniType(), 4);

    s_dwTick += 2999;
    ASSERT_EQ(HandOff(Request(3, "127.0.0.1", "0", "/vod/a.mp4", 0)), platform::CopyDataResult::Handled);
    EXPECT_EQ(s_pWindow->GetPlayType(), 1);  // dropped
    EXPECT_NE(testsupport::logTextSince(mark).find("WM_COPYDATA Cmd Dur < 3000"), std::string::npos);

    s_dwTick += 1;  // 3000 ms after the accepted one
    ASSERT_EQ(HandOff(Request(3, "127.0.0.1", "0", "/vod/a.mp4", 2)), platform::CopyDataResult::Handled);
    EXPECT_EQ(s_pWindow->GetPlayType(), 3);
    EXPECT_STREQ(s_pWindow->GetFileName(), "/vod/a.mp4");
    EXPECT_EQ(s_pWindow->GetUniType(), 0);  // no stream mode on demand

    s_dwTick += 3000;
    ASSERT_EQ(HandOff(Request(4, "", "", "\"/data/my course\\sub/lesson.strg\"", 0)), platform::CopyDataResult::Handled);
    EXPECT_EQ(s_pWindow->GetPlayType(), 4);
    EXPECT_STREQ(s_pWindow->GetFileName(), "/data/my course/sub");  // the course folder, quote gone
    const std::string szLog = testsupport::logTextSince(mark);
    EXPECT_NE(szLog.find("Enter Func CMainWindow::StartLocalPlay"), std::string::npos);
    EXPECT_NE(szLog.find("CMainWindow::Start, Param is 4, , , /data/my course/sub, 0"), std::string::npos);

    s_dwTick += 3000;  // a local path without the marker file starts nothing
    ASSERT_EQ(HandOff(Request(4, "", "", "/data/course/readme.txt", 0)), platform::CopyDataResult::Handled);
    EXPECT_STREQ(s_pWindow->GetFileName(), "/data/my course/sub");
}

// The tick counts milliseconds since boot in 32 bits: past 2^31 ms (24.9 days of uptime) and
// across its wrap at 2^32 (49.7 days) a hand-off is still taken 3000 ms after the last one.
TEST_F(CMainWindowTest, HandOffsAreTakenOnAMachineUpForWeeksAndAcrossTheTicksWrap) {
    struct Step {
        std::uint32_t dwTick;
        const char* szConfID;
        bool bTaken;
    };
    const Step steps[] = {
        {0x80000000u + 5000u, "2001", true},   // 24.9 days up
        {0x80000000u + 7999u, "2002", false},  // 2999 ms later
        {0xFFFFFF00u, "2003", true},           // just before the wrap
        {0xFFFFFF00u + 2999u, "2004", false},  // after the wrap, 2999 ms later
        {0xFFFFFF00u + 3000u, "2005", true},   // after the wrap, 3000 ms later
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szConfID);
        s_dwTick = step.dwTick;
        const std::string szBefore = s_pWindow->GetConfID();
        ASSERT_EQ(HandOff(Request(1, "127.0.0.1", step.szConfID, "x", 4)), platform::CopyDataResult::Handled);
        EXPECT_STREQ(s_pWindow->GetConfID(), step.bTaken ? step.szConfID : szBefore.c_str());
    }
    s_dwTick = 1000000;  // the clock of the other tests
}

TEST_F(CMainWindowTest, StreamChangesFromAWorkerKeepToTheOneSlotAndShowThePaneInMovieMode) {
    s_pWindow->Start(2, "127.0.0.1", "7", "", 2);  // movie mode: no layout is read
    CMainWindowTestAccess::StopLogins(s_pWindow);  // its login would empty the table meanwhile
    const auto hPane = XWnd_GetHWnd(s_pWindow->GetVideoWnd(0));
    StreamRecord first{5, 8000, 0};
    StreamRecord second{9, 8000, 0};
    const auto post = [](unsigned int bAdd, StreamRecord* pRecord) {
        const auto hMain = MainHandle();
        std::thread([hMain, bAdd, pRecord] {
            platform::MessageLoop::instance().post(hMain, WM_PLAYER_STREAM_CHANGE, bAdd,
                                                   reinterpret_cast<std::intptr_t>(pRecord));
        }).join();
        pump(300);
    };
    const auto mark = testsupport::logMark();
    post(1, &first);
    EXPECT_EQ(s_pWindow->GetStreamCount(), 1);
    EXPECT_EQ(CMainWindowTestAccess::StreamId(s_pWindow, 0), 5);
    EXPECT_TRUE(probe().viewable(hPane));  // shown at its place, not left hidden
    const auto g = probe().geometry(hPane);
    EXPECT_EQ(g.width, s_pWindow->GetVideoRect(0).cx);
    EXPECT_EQ(g.height, s_pWindow->GetVideoRect(0).cy);

    post(1, &second);  // no room: ignored
    EXPECT_EQ(s_pWindow->GetStreamCount(), 1);
    EXPECT_EQ(CMainWindowTestAccess::StreamId(s_pWindow, 0), 5);
    post(0, &first);
    EXPECT_EQ(s_pWindow->GetStreamCount(), 0);
    EXPECT_EQ(CMainWindowTestAccess::StreamId(s_pWindow, 0), -1);
    post(0, &first);  // nothing to remove: ignored
    EXPECT_EQ(s_pWindow->GetStreamCount(), 0);
    StreamRecord none{-1, -1, -1};
    post(1, &none);
    EXPECT_EQ(s_pWindow->GetStreamCount(), 0);

    const std::string szLog = testsupport::logTextSince(mark);
    EXPECT_NE(szLog.find("add Stream nIndex is 0, nStream is 5"), std::string::npos);
    EXPECT_NE(szLog.find("stream table full, add ignored"), std::string::npos);
    EXPECT_NE(szLog.find("stream table empty, remove ignored"), std::string::npos);
    EXPECT_TRUE(probe().viewable(hPane));
}

TEST_F(CMainWindowTest, DoubleClickFillsTheScreenOnlyWhilePlayingAndEscOrASecondOneRestores) {
    const auto size = platform::toolkit::screenSize();
    const auto hPane = XWnd_GetHWnd(s_pWindow->GetVideoWnd(0));
    const auto window = probe().geometry(MainHandle());
    const auto pane = probe().geometry(hPane);
    const auto unchanged = [&] {
        const auto w = probe().geometry(MainHandle());
        const auto p = probe().geometry(hPane);
        return !s_pWindow->IsFullScreen() && w.width == window.width && w.height == window.height &&
               p.width == pane.width && p.height == pane.height && p.y == pane.y;
    };

    DoubleClickPane();  // idle
    EXPECT_TRUE(unchanged());
    PressEscape();  // not in full screen
    EXPECT_TRUE(unchanged());

    CMainWindowTestAccess::SetPlayState(s_pWindow, 1);
    for (int bByEscape : {1, 0}) {
        DoubleClickPane();
        ASSERT_TRUE(s_pWindow->IsFullScreen());
        EXPECT_TRUE(waitFor([&] {
            const auto p = probe().geometry(hPane);
            return p.x == 0 && p.y == 0 && p.width == size.width && p.height == size.height;
        })) << bByEscape << " " << probe().geometry(hPane).x << "," << probe().geometry(hPane).y << " "
                 << probe().geometry(hPane).width << "x" << probe().geometry(hPane).height << " window "
                 << probe().geometry(MainHandle()).width << "x" << probe().geometry(MainHandle()).height;
        if (bByEscape)
            PressEscape();
        else
            DoubleClickPane();
        EXPECT_TRUE(waitFor(unchanged)) << bByEscape;
    }
}

}  // namespace
