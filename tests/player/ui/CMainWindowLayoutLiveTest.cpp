// The layout pictures of a live composite session from the media server simulator, logged in
// as a user's request is: the first video frame's stream change fills them from the program's
// config.ini by the server's merge mode, and a picked picture asks the server for its layout.
#include <memory>

#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"

using namespace std::chrono_literals;

namespace {

class CMainWindowLayoutLiveTest : public MainWindowFixture {};

TEST_F(CMainWindowLayoutLiveTest, CompositeSessionShowsTheMergeClassPicturesAndAPickAsksTheServer) {
    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    testsupport::MediaServerConfig config;
    config.liveMedia = testsupport::makeClip(spec);
    config.flags = {"--merge-mode", "12"};
    testsupport::MediaServerProcess server(config);

    const auto mark = testsupport::logMark();
    s_pWindow->Start(1, server.address().c_str(), "1024", "", 4);
    ASSERT_TRUE(WaitForLog(mark, "Exit CMainWindow::OnStreamChangle", 30s)) << testsupport::logTextSince(mark);
    EXPECT_TRUE(server.waitForRequest("web", {{"code", "30006"}, {"conf", "1024"}}));
    EXPECT_TRUE(platform::toolkit::elementShown(CMainWindowTestAccess::CameraBtn(s_pWindow)));
    // Merge mode 12 is of the three-camera class, whose nine layouts the shipped config.ini lists.
    EXPECT_EQ(CMainWindowTestAccess::MergeClass(s_pWindow), 3);
    for (int i = 0; i < LAYOUT_PIC_COUNT; ++i)
        EXPECT_TRUE(platform::toolkit::elementShown(CMainWindowTestAccess::LayoutPic(s_pWindow, i))) << i;

    // The last picture of the class (layout 20) asks the server to compose it.
    const UiRect& rc = CMainWindowTestAccess::LayoutPicRect(s_pWindow, LAYOUT_PIC_COUNT - 1);
    clickAt(screenPoint(s_pWindow->GetWindow(), rc.x + rc.cx / 2, rc.y + rc.cy / 2));
    EXPECT_TRUE(platform::toolkit::runUntil(
        [&] { return !server.requests("web", {{"code", "30007"}, {"layout", "20"}}).empty(); }, 10s));
    EXPECT_EQ(s_pWindow->GetCurLayout(), 20);
}

}  // namespace
