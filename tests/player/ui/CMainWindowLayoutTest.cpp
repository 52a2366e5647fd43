// The main window's display styles on a private X server, with real clicks and the media
// server simulator's web endpoint: the layout pictures filled from a test config.ini, the
// picked picture placing the pane or asking the server (30007), the merge classes, movie
// mode, counts outside 0 to 9, the camera button's dialog steering the stream's camera
// (30005), and the system menu's about box.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "player/session/CManager.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "player/ui/CCameraCtrlWnd.h"
#include "player/ui/CMainWindow.h"
#include "player/ui/CMsgBoxList.h"
#include "tests/support/CCameraCtrlWndTestAccess.h"
#include "tests/support/CMainWindowTestAccess.h"
#include "tests/support/CManagerTestAccess.h"
#include "tests/support/LogReader.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/MsgBoxHelper.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testsupport::xdotool;

namespace {

constexpr std::uint32_t FRAME_RGB = 0x363636;
constexpr std::uint32_t SELECTED_RGB = 0x8B1A1A;  // the border colour 0x1A1A8B on the screen
constexpr std::uint32_t NORMAL_RGB = 0x8B7D6B;
// What the layout pictures show near their top left corner (5, 3): the first region's camera.
constexpr std::uint32_t CAMERA1_RGB = 0x3D6FA8;  // layout 1
constexpr std::uint32_t CAMERA2_RGB = 0x4B8A5A;  // layout 9
constexpr std::uint32_t CAMERA3_RGB = 0xA07840;  // layout 14

// Resource mode shows three pictures (layouts 1, 9, 14); the merge classes one, four and three.
constexpr const char* kConfig = R"([SourceStyle1]
Count=3
Index1=1
index2=9
index3=14

[MergeStyle1]
Count=1
index1=1

[MergeStyle2]
Count=4
index1=2
index2=16
index3=17
index4=9

[MergeStyle3]
Count=3
index1=10
index2=12
index3=20

[layout1]
ID1=0

[layout9]
ID1=0
)";

class CMainWindowLayoutTest : public ToolkitTest {
protected:
    static void SetUpTestSuite() {
        ToolkitTest::SetUpTestSuite();
        // A program folder of the test's own: the real images, a config.ini the test writes.
        s_pFolder = new testsupport::TempDir();
        std::filesystem::create_directory_symlink(std::string(std::getenv("CORVISTO_PROGRAM_DIR")) + "/images",
                                                  s_pFolder->file("images"));
        WriteConfig(kConfig);
        ASSERT_EQ(chdir(s_pFolder->path().c_str()), 0);
        s_pWindow = CMainWindow::GetInstance();
        s_pWindow->CreateMainWindow();
        ASSERT_TRUE(waitFor([] { return probe().viewable(XWnd_GetHWnd(s_pWindow->GetWindow())); }));
        pump(300);
    }
    static void TearDownTestSuite() {
        CMainWindow::ReleaseInstance();
        pump(50);
    }
    void SetUp() override {
        CLog::GetInstance()->SetLevel(1);
        WriteConfig(kConfig);
        // As a new request does: no picture shown.
        for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) XEle_ShowEle(CMainWindowTestAccess::LayoutPic(s_pWindow, i), false);
        pump(100);
    }

    static void WriteConfig(const std::string& szText) { s_pFolder->write("config.ini", szText); }

    // A live request of this stream mode (no login), then a stream appears.
    static void PlayLive(int nUniType, const std::string& szAddr, int nStreamId) {
        CMainWindowTestAccess::SetRequest(s_pWindow, 1, nUniType, szAddr.c_str(), "1024");
        CManagerTestAccess manager(CManager::GetInstance());
        std::snprintf(manager.Addr(), sizeof(manager.Addr()), "%s", szAddr.c_str());
        std::snprintf(manager.ConfID(), sizeof(manager.ConfID()), "%s", "1024");
        s_pWindow->OnStreamChangle(1, nStreamId, 0);
        pump(300);
    }

    static testsupport::WindowGeometry Main() { return probe().geometry(XWnd_GetHWnd(s_pWindow->GetWindow())); }
    // A screen point at a control row element's rectangle, offset inside it.
    static XcPoint RowPoint(const UiRect& rc, int dx, int dy) {
        return screenPoint(s_pWindow->GetWindow(), rc.x + dx, rc.y + dy);
    }
    static XcPoint PicPoint(int i, int dx, int dy) {
        return RowPoint(CMainWindowTestAccess::LayoutPicRect(s_pWindow, i), dx, dy);
    }
    // What picture i shows near its corner, and its left border.
    static std::uint32_t PicContent(const testsupport::Screenshot& shot, int i) {
        const XcPoint pt = PicPoint(i, 5, 3);
        return shot.at(pt.x, pt.y);
    }
    static std::uint32_t PicBorder(const testsupport::Screenshot& shot, int i) {
        const XcPoint pt = PicPoint(i, 0, 14);
        return shot.at(pt.x, pt.y);
    }
    static void ClickPic(int i) {
        clickAt(PicPoint(i, 20, 14));
        pump(300);
    }
    // Only pictures from nFirst on are shown, nSelected with the selected border, and each
    // picture of `contents` shows that colour; waits until the screen shows it all.
    static void ExpectPictures(int nFirst, int nSelected, const std::map<int, std::uint32_t>& contents = {}) {
        std::ostringstream wrong;
        const auto check = [&] {
            wrong.str("");
            const auto shot = probe().capture(0);
            const auto expect = [&](const char* pWhat, int i, std::uint32_t rgb, std::uint32_t want, int tolerance) {
                if (!testsupport::colourNear(rgb, want, tolerance))
                    wrong << "picture " << i << " " << pWhat << " " << std::hex << rgb << " not " << want << std::dec
                          << "; ";
            };
            for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) {
                if (i < nFirst)
                    expect("hidden", i, PicContent(shot, i), FRAME_RGB, 8);
                else
                    expect("border", i, PicBorder(shot, i), i == nSelected ? SELECTED_RGB : NORMAL_RGB, 12);
            }
            for (const auto& [i, want] : contents) expect("content", i, PicContent(shot, i), want, 12);
            return wrong.str().empty();
        };
        EXPECT_TRUE(waitFor(check)) << wrong.str();
    }
    static bool PaneAtItsPlace() {
        const auto hPane = XWnd_GetHWnd(s_pWindow->GetVideoWnd(0));
        const auto g = probe().geometry(hPane);
        const UiRect& rc = s_pWindow->GetVideoRect(0);
        return probe().viewable(hPane) && g.width == rc.cx && g.height == rc.cy && g.y == Main().y + rc.y;
    }

    static CMainWindow* s_pWindow;
    static testsupport::TempDir* s_pFolder;
};

CMainWindow* CMainWindowLayoutTest::s_pWindow = nullptr;
testsupport::TempDir* CMainWindowLayoutTest::s_pFolder = nullptr;

TEST_F(CMainWindowLayoutTest, ResourceModeShowsCountPicturesFromTheRightAndAClickPlacesThePaneByItsIndex) {
    PlayLive(1, "127.0.0.1", 5);
    EXPECT_EQ(s_pWindow->GetCurLayout(), 1);  // Index1
    // index1 to index3 from the right; the leftmost shown picture is selected.
    ExpectPictures(6, 6, {{6, CAMERA1_RGB}, {7, CAMERA2_RGB}, {8, CAMERA3_RGB}});
    EXPECT_TRUE(PaneAtItsPlace());

    const auto mark = testsupport::logMark();
    ClickPic(7);
    EXPECT_TRUE(waitFor([] { return s_pWindow->GetCurLayout() == 9; })) << s_pWindow->GetCurLayout();  // index2
    ExpectPictures(6, 7);
    EXPECT_TRUE(PaneAtItsPlace());
    EXPECT_NE(testsupport::logTextSince(mark).find("Enter Func CMainWindow::OnLayoutPicLButtonUP"), std::string::npos);
}

TEST_F(CMainWindowLayoutTest, MovieModeShowsNoPictureWhileItsVideoShows) {
    PlayLive(2, "127.0.0.1", 5);
    ExpectPictures(LAYOUT_PIC_COUNT, -1);
    EXPECT_TRUE(PaneAtItsPlace());
    EXPECT_EQ(s_pWindow->GetCurLayout(), 0);
}

struct CountCase {
    const char* name;
    const char* count;
    int nFirst;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << "Count " << c.count; }

class CMainWindowLayoutCount : public CMainWindowLayoutTest, public ::testing::WithParamInterface<CountCase> {};

// Nine pictures: a count above 9 shows all nine with index1 to index9, one below 0 none.
TEST_P(CMainWindowLayoutCount, CountsOutsideZeroToNineAreClamped) {
    WriteConfig(std::string("[SourceStyle1]\nCount=") + GetParam().count +
                "\nindex1=1\nindex2=9\nindex3=14\nindex4=9\nindex5=9\nindex6=9\nindex7=9\nindex8=9\nindex9=14\n"
                "[layout1]\nID1=0\n[layout9]\nID1=0\n");
    const auto mark = testsupport::logMark();
    PlayLive(1, "127.0.0.1", 5);
    const bool bAll = GetParam().nFirst == 0;
    ExpectPictures(GetParam().nFirst, bAll ? 0 : -1,
                   bAll ? std::map<int, std::uint32_t>{{0, CAMERA1_RGB}, {8, CAMERA3_RGB}} : std::map<int, std::uint32_t>{});
    EXPECT_NE(testsupport::logTextSince(mark).find(std::string("ReadLayoutCount, Count ") + GetParam().count +
                                                   " of [SourceStyle1] outside 0 to 9"),
              std::string::npos);
    if (bAll) {
        ClickPic(1);  // index2
        EXPECT_TRUE(waitFor([] { return s_pWindow->GetCurLayout() == 9; })) << s_pWindow->GetCurLayout();
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, CMainWindowLayoutCount,
                         ::testing::Values(CountCase{"Twelve", "12", 0}, CountCase{"MinusThree", "-3", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MergeCase {
    int nMergeMode;
    int nClass;
    int nFirst;     // first picture shown
    int nSelected;  // the picture of the merge mode
    int nClick;
    int nClickedLayout;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << "merge mode " << c.nMergeMode; }

class CMainWindowLayoutMerge : public CMainWindowLayoutTest, public ::testing::WithParamInterface<MergeCase> {};

// The server's merge mode picks the style and the selected picture; a click asks the server
// for its layout and leaves the pane where it is.
TEST_P(CMainWindowLayoutMerge, CompositeModeFollowsTheServersMergeMode) {
    const MergeCase& c = GetParam();
    testsupport::MediaServerConfig config;
    config.flags = {"--merge-mode", std::to_string(c.nMergeMode)};
    testsupport::MediaServerProcess server(config);
    PlayLive(4, server.address(), 5);
    EXPECT_TRUE(server.waitForRequest("web", {{"code", "30006"}, {"conf", "1024"}}));
    EXPECT_EQ(CMainWindowTestAccess::MergeClass(s_pWindow), c.nClass);
    ExpectPictures(c.nFirst, c.nSelected);
    if (c.nMergeMode == 16) {
        const std::string szShot = ::testing::TempDir() + "corvisto-layout-pictures.png";
        probe().savePng(szShot);
        std::printf("screenshot: %s\n", szShot.c_str());
    }
    ASSERT_TRUE(PaneAtItsPlace());
    const auto pane = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));

    ClickPic(c.nClick);
    EXPECT_TRUE(server.waitForRequest("web", {{"code", "30007"}, {"layout", std::to_string(c.nClickedLayout)}}));
    EXPECT_EQ(s_pWindow->GetCurLayout(), c.nClickedLayout);
    ExpectPictures(c.nFirst, c.nClick);
    const auto after = probe().geometry(XWnd_GetHWnd(s_pWindow->GetVideoWnd(0)));
    EXPECT_TRUE(PaneAtItsPlace());
    EXPECT_EQ(std::vector<int>({after.x, after.y, after.width, after.height}),
              std::vector<int>({pane.x, pane.y, pane.width, pane.height}));
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(MergeModes, CMainWindowLayoutMerge,
                         ::testing::Values(MergeCase{1, 1, 8, 8, 8, 1}, MergeCase{12, 3, 6, 7, 8, 20},
                                           MergeCase{16, 2, 5, 6, 5, 2}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.nMergeMode); });

// In composite mode the camera button opens the dialog for the server's merge mode (1: one
// camera, slot 0); "上" pressed and released steers the camera of the shown stream.
TEST_F(CMainWindowLayoutTest, CameraButtonOpensTheDialogWhoseUpButtonSteersTheStreamsCamera) {
    testsupport::MediaServerProcess server;  // merge mode 1
    PlayLive(4, server.address(), 7);
    XEle_ShowEle(CMainWindowTestAccess::CameraBtn(s_pWindow), true);  // as a login shows it
    pump(200);

    // Where the dialog's controls will be: a dialog of the same kind over the same window.
    XcPoint ptUp{}, ptClose{}, ptBlank{};
    {
        CCameraCtrlWnd probeDialog(s_pWindow->GetWindow(), 0);
        EXPECT_TRUE(waitFor([&] { return probe().viewable(XWnd_GetHWnd(probeDialog.GetWindow())); }));
        const UiRect rcUp = CCameraCtrlWndTestAccess(probeDialog).Direction(0);
        ptUp = screenPoint(probeDialog.GetWindow(), rcUp.x + rcUp.cx / 2, rcUp.y + rcUp.cy / 2);
        ptBlank = screenPoint(probeDialog.GetWindow(), 10, 60);  // in the plan area, beside the regions
        XcRect rcClose{};
        XEle_GetRect(XWnd_GetButtonClose(probeDialog.GetWindow()), &rcClose);
        const auto g = probe().geometry(XWnd_GetHWnd(probeDialog.GetWindow()));
        ptClose = {g.x + (rcClose.left + rcClose.right) / 2, g.y + (rcClose.top + rcClose.bottom) / 2};
    }
    pump(300);

    std::atomic<bool> bDone{false};
    std::thread helper([&] {
        const auto at = [](XcPoint pt) {
            return xdotool("mousemove " + std::to_string(pt.x) + " " + std::to_string(pt.y));
        };
        // The dialog is open once its background shows in the plan area.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return testsupport::colourNear(probe().capture(0).at(ptBlank.x, ptBlank.y), 0x4F4F4F, 6); }, 10s));
        // Pressed: the camera starts moving (2); released once the server has that: it stops (16).
        at(ptUp);
        xdotool("mousedown 1");
        server.waitForRequest("web", {{"code", "30005"}, {"tilttype", "2"}}, 10s);
        xdotool("mouseup 1");
        server.waitForRequest("web", {{"code", "30005"}, {"tilttype", "16"}}, 10s);
        at(ptClose);
        xdotool("click 1");
        bDone = true;
    });
    const auto mark = testsupport::logMark();
    clickAt(RowPoint(CMainWindowTestAccess::FarCtrlBtnRect(s_pWindow), 15, 15));
    const bool bClosed = platform::toolkit::runUntil([&] { return bDone.load(); }, 60s);
    helper.join();
    ASSERT_TRUE(bClosed);
    pump(200);

    const auto steered = server.requests("web", {{"code", "30005"}});
    ASSERT_EQ(steered.size(), 2u);
    for (std::size_t i = 0; i < steered.size(); ++i) {
        EXPECT_EQ(steered[i].field("tilttype"), i == 0 ? "2" : "16");
        EXPECT_EQ(steered[i].field("strmid"), "7");  // the stream of slot 0
        EXPECT_EQ(steered[i].field("speed"), "5");
        EXPECT_EQ(steered[i].field("camaddr"), "0");
        EXPECT_EQ(steered[i].field("conf"), "1024");
    }
    const std::string szLog = testsupport::logTextSince(mark);
    EXPECT_NE(szLog.find("Exit Func CMainWindow::OnFarCtrlBtnClick"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
}

// Only a slot of the pane table reaches the server: a dialog without a plan gives slot -1.
TEST_F(CMainWindowLayoutTest, CameraCommandsOutsideThePaneTableAreIgnored) {
    testsupport::MediaServerProcess server;
    PlayLive(4, server.address(), 7);
    const auto hMain = XWnd_GetHWnd(s_pWindow->GetWindow());
    for (const CameraCommand& command : {CameraCommand{9, -1, 3}, CameraCommand{9, 1, 3}, CameraCommand{9, 0, 3}}) {
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        PackCameraCommand(command, wParam, lParam);
        platform::MessageLoop::instance().post(hMain, WM_PLAYER_CAMERA_CTRL, wParam, lParam);
    }
    ASSERT_TRUE(waitFor([&] { return !server.requests("web", {{"code", "30005"}}).empty(); }));
    pump(500);
    const auto steered = server.requests("web", {{"code", "30005"}});
    ASSERT_EQ(steered.size(), 1u);
    EXPECT_EQ(steered[0].field("strmid"), "7");
    EXPECT_EQ(steered[0].field("tilttype"), "9");
    EXPECT_EQ(steered[0].field("speed"), "3");
    EXPECT_EQ(server.stop(), 0);
}

// The system menu opens 30 pixels left of its button, just below the caption; its one item
// opens the about box, which has only an OK button.
TEST_F(CMainWindowLayoutTest, SystemMenuOpensBelowTheCaptionAndItsItemShowsTheAboutBox) {
    const auto g = Main();
    const UiRect rcSys = CMainWindowTestAccess::SysMBtnRect(s_pWindow);
    const int C = XWnd_GetCaptionHeight(s_pWindow->GetWindow());
    const auto mark = testsupport::logMark();
    clickAt({g.x + rcSys.x + rcSys.cx / 2, g.y + rcSys.y + rcSys.cy / 2});
    ASSERT_TRUE(waitFor([&] {
        return testsupport::logTextSince(mark).find("Exit CMainWindow::PopSysMenu") != std::string::npos;
    }));

    // The menu is light on the dark window.
    const XcPoint ptMenu{g.x + rcSys.x - 30, g.y + C};
    const auto light = [](std::uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) > 0xC0 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) > 0xC0;
    };
    EXPECT_TRUE(waitFor([&] { return light(probe().capture(0).at(ptMenu.x + 10, ptMenu.y + 10)); }));
    const auto shot = probe().capture(0);
    EXPECT_FALSE(light(shot.at(ptMenu.x - 5, ptMenu.y + 10)));   // left of the menu
    EXPECT_FALSE(light(shot.at(ptMenu.x + 10, ptMenu.y - 5)));   // the caption above it
    const std::string szLog = testsupport::logTextSince(mark);
    std::size_t nAt = 0;
    for (const char* pLine : {"Enter Func CMainWindow::OnSysMButtonUP", "Enter CMainWindow::PopSysMenu",
                              "Enter CMainWindow::PopSysMenu1", "Enter CMainWindow::PopSysMenu5",
                              "Exit CMainWindow::PopSysMenu"}) {
        nAt = szLog.find(pLine, nAt);
        EXPECT_NE(nAt, std::string::npos) << pLine;
    }

    // The box is 300 x 200, centred over the window; its one button is centred.
    const XcPoint ptOk{g.x + g.width / 2, g.y + (g.height - 200) / 2 + 35 + 120 + 15};
    testsupport::MsgBoxHelper helper(probe(), XWnd_GetHWnd(s_pWindow->GetWindow()), [ptOk] {
        const std::string szShot = ::testing::TempDir() + "corvisto-about-box.png";
        probe().savePng(szShot);
        testsupport::clickAtScreen(ptOk.x, ptOk.y);
    });
    const auto markMenu = testsupport::logMark();
    clickAt({ptMenu.x + 30, ptMenu.y + 15});
    const bool bClosed = platform::toolkit::runUntil([&] { return helper.Done(); }, 60s);
    helper.Join();
    EXPECT_TRUE(bClosed);
    EXPECT_TRUE(helper.ClosedByAction());  // the OK button closed it
    const std::string szMenuLog = testsupport::logTextSince(markMenu);
    EXPECT_NE(szMenuLog.find("Enter Func CMainWindow::SelectMenu"), std::string::npos);
    EXPECT_NE(szMenuLog.find("Enter CMsgBox::Domodal"), std::string::npos);
}

}  // namespace
