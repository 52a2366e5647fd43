// The statistics panel of the main window: opened over the pane's corner and closed again by
// the main window's operation, the picture size of a local course with no network figures,
// and the lost packets of a live stream from the media server simulator that loses some.
#include <cstdio>
#include <functional>
#include <string>

#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/MediaServerProcess.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

enum { SIZE_LINE = 0, SHOWN_LINE = 2, PACKETS_LINE = 4, BROKEN_LINE = 5, BIT_RATE_LINE = 6 };

class CStatsPanelTest : public MainWindowFixture {
protected:
    void TearDown() override {
        if (Panel().IsOpen()) s_pWindow->ToggleStatsPanel();
        MainWindowFixture::TearDown();
    }
    static const CStatsPanel& Panel() { return s_pWindow->GetStatsPanel(); }
    static std::string Line(int nIndex) { return TextOf(Panel().GetLine(nIndex)); }
    // Turns the loop until the line's text satisfies `done`.
    static bool WaitForLine(int nIndex, const std::function<bool(const std::string&)>& done) {
        return platform::toolkit::runUntil([&] { return done(Line(nIndex)); }, 30s);
    }
    // The two numbers of a line "label: A / B"; false when it holds none.
    static bool TwoNumbers(const std::string& line, unsigned int& nFirst, unsigned int& nSecond) {
        const auto colon = line.find(": ");
        return colon != std::string::npos && std::sscanf(line.c_str() + colon + 2, "%u / %u", &nFirst, &nSecond) == 2;
    }
};

TEST_F(CStatsPanelTest, OpensOverThePaneShowsTheCoursePictureSizeAndClosesAgain) {
    testsupport::TempDir dir;
    testsupport::ClipSpec spec;
    spec.seconds = 6.0;
    const std::string marker = testsupport::makeCourse(dir.path(), {{testsupport::makeClip(spec), 6}});
    ASSERT_FALSE(Panel().IsOpen());
    ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
    // The key I opens it (keys wait while the login cover is up).
    ASSERT_TRUE(waitFor([] { return CCoverWind::GetInstance()->GetOpenCount() == 0; }));
    Press("i");
    ASSERT_TRUE(Panel().IsOpen());
    const platform::WindowHandle xid = XWnd_GetHWnd(Panel().GetWindow());
    ASSERT_TRUE(waitFor([&] { return probe().viewable(xid); }));
    // Its own window, over the pane's top-left corner.
    const auto panel = probe().geometry(xid);
    const auto main = probe().geometry(MainHandle());
    const UiRect& rcPane = s_pWindow->GetVideoRect(0);
    EXPECT_GT(panel.x - main.x, rcPane.x);
    EXPECT_GT(panel.y - main.y, rcPane.y);
    EXPECT_LT(panel.x + panel.width - main.x, rcPane.x + rcPane.cx);
    EXPECT_LT(panel.y + panel.height - main.y, rcPane.y + rcPane.cy);

    EXPECT_TRUE(WaitForLine(SIZE_LINE, [](const std::string& s) { return s == "画面尺寸: 320 x 240"; })) << Line(SIZE_LINE);
    unsigned int nShown = 0, nDropped = 0;
    EXPECT_TRUE(WaitForLine(SHOWN_LINE, [&](const std::string& s) { return TwoNumbers(s, nShown, nDropped) && nShown > 0; }))
        << Line(SHOWN_LINE);
    // A course has no data channels.
    EXPECT_EQ(Line(PACKETS_LINE), "收到/丢失包: —");
    EXPECT_EQ(Line(BROKEN_LINE), "损坏帧: —");
    EXPECT_EQ(Line(BIT_RATE_LINE), "接收码率: —");

    Press("i");
    EXPECT_FALSE(Panel().IsOpen());
    EXPECT_TRUE(waitFor([&] { return platform::toolkit::windowFromHandle(xid) == nullptr; }));
}

TEST_F(CStatsPanelTest, CountsThePacketsALiveStreamLoses) {
    testsupport::ClipSpec spec;
    spec.audioRate = 24000;
    testsupport::MediaServerConfig config;
    config.liveMedia = testsupport::makeClip(spec);
    config.flags = {"--rtp-drop", "5"};
    testsupport::MediaServerProcess server(config);
    s_pWindow->Start(1, server.address().c_str(), "1024", "", 1);

    s_pWindow->ToggleStatsPanel();
    ASSERT_TRUE(Panel().IsOpen());
    unsigned int nReceived = 0, nLost = 0;
    EXPECT_TRUE(WaitForLine(PACKETS_LINE, [&](const std::string& s) { return TwoNumbers(s, nReceived, nLost) && nLost > 0; }))
        << Line(PACKETS_LINE);
    EXPECT_GT(nReceived, nLost);
    EXPECT_TRUE(WaitForLine(SIZE_LINE, [](const std::string& s) { return s == "画面尺寸: 320 x 240"; })) << Line(SIZE_LINE);
}

}  // namespace
