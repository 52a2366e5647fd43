// Windows: the self-drawn caption and frame, the client area, the native child window the
// engine draws into, timers, owned windows, and full screen without a window manager.
#include "tests/support/ToolkitFixture.h"

#include <X11/Xlib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>

using testsupport::colourNear;

TEST_F(ToolkitTest, DrawsDarkCaptionFrameAndElementsOfASampleWindow) {
    HWINDOW window = showWindow(0, 0, 480, 300);
    XWnd_SetBorderStrokeInnerColor(window, 0x363636, 0x363636);
    XWnd_SetBorderStrokeOuterColor(window, 0x363636, 0x363636);
    // The frame is 2 px on every side, so the client area starts 2 px from the left and is 480 - 4
    // wide, as checked below.
    XWnd_SetBorderSize(window, 2, 2, 2, 2);
    XWnd_SetBkColor(window, 0x4F4F4F);
    // The title has no parent; once XWnd_AddEleNC places it in the non-client area, its rect
    // (35,5)-(155,35) is in window coordinates, the same rect whiteIn scans for it.
    HELE title = XStatic_Create(35, 5, 120, 30, L"Corvisto", nullptr);
    XEle_SetBkTransparent(title, true);
    XEle_SetTextColor(title, 0xFFFFFF);
    XEle_EnableMouseThrough(title, true);
    XEle_SetFont(title, XFont_Create(13));
    ASSERT_TRUE(XWnd_AddEleNC(window, title));
    // Client elements are placed in client coordinates: (20,20) lands at window (22,55), below the
    // 35 px caption and inside the 2 px frame.
    HELE text = XStatic_Create(20, 20, 300, 30, L"确定退出程序！", window);
    XEle_SetBkTransparent(text, true);
    XEle_SetTextColor(text, 0xFFFFFF);
    XEle_SetFont(text, XFont_Create(16));
    XStatic_SetTextAlign(text, XC_ALIGN_LEFT | XC_ALIGN_VCENTER);
    // On screen it covers window (22,105)-(222,185), so the sample at (102,135) falls inside it.
    HELE black = XEle_Create(20, 70, 200, 80, window);
    XEle_SetBkColor(black, 0x000000);
    XEle_EnableBorder(black, false);
    HELE button = XBtn_Create(240, 70, 100, 30, L"确 定", window);
    XEle_SetBkTransparent(button, true);
    XEle_SetTextColor(button, 0xFFFFFF);
    // Gives layout and the first paint time to finish before geometry is read and pixels are
    // captured.
    pump(300);

    EXPECT_EQ(XWnd_GetCaptionHeight(window), 35);
    EXPECT_EQ(XWnd_GetClientLeft(window), 2);
    XcRect client{};
    ASSERT_TRUE(XWnd_GetClientRect(window, &client));
    EXPECT_EQ(client.right, 480 - 4);
    // 300 minus the 35 px caption minus the 2 px bottom border gives 263.
    EXPECT_EQ(client.bottom, 300 - 35 - 2);
    ASSERT_NE(XWnd_GetButtonClose(window), nullptr);
    ASSERT_NE(XWnd_GetButtonMin(window), nullptr);
    XcRect close{}, minimise{};
    ASSERT_TRUE(XEle_GetRect(XWnd_GetButtonClose(window), &close));
    ASSERT_TRUE(XEle_GetRect(XWnd_GetButtonMin(window), &minimise));
    // The close button stays clear of the 2 px right border.
    EXPECT_LE(close.right, 480 - 2);
    // The minimise button touches the close button's left edge with no gap.
    EXPECT_EQ(minimise.right, close.left);

    probe().savePng("toolkit_sample.png", XWnd_GetHWnd(window));
    const auto shot = probe().capture(XWnd_GetHWnd(window));
    ASSERT_EQ(shot.width, 480);
    // 0x2B2B2B is not set by this test; it is the caption colour the toolkit draws by itself.
    EXPECT_TRUE(colourNear(shot.at(300, 30), 0x2B2B2B, 8)) << std::hex << shot.at(300, 30);  // caption
    EXPECT_TRUE(colourNear(shot.at(0, 150), 0x363636, 8)) << std::hex << shot.at(0, 150);    // frame
    EXPECT_TRUE(colourNear(shot.at(400, 250), 0x4F4F4F, 8)) << std::hex << shot.at(400, 250);  // client
    EXPECT_TRUE(colourNear(shot.at(2 + 100, 35 + 100), 0x000000, 8));                          // black element
    // Counts near-white pixels in the half-open box [left,right) x [top,bottom); the wide
    // tolerance of 60 also takes in antialiased text edges.
    auto whiteIn = [&](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) count += colourNear(shot.at(x, y), 0xFFFFFF, 60);
        return count;
    };
    EXPECT_GT(whiteIn(35, 5, 155, 35), 20);             // the caption title
    EXPECT_GT(whiteIn(22, 55, 322, 85), 40);            // the Chinese text
    EXPECT_GT(whiteIn(close.left, close.top, close.right, close.bottom), 5);  // the close glyph
}

TEST_F(ToolkitTest, ChildWindowIsARealXWindowThatGtkNeverPaintsOver) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    std::atomic<int> paints{0};
    // A child window placed in the parent's coordinates, just below the 35 px caption.
    HWINDOW pane = XWnd_CreateWindowEx(0, nullptr, L"", XC_WS_CHILD, 5, 35, 200, 150, XWnd_GetHWnd(window), 0);
    ASSERT_NE(pane, nullptr);
    // Message 15 is counted as a paint, so the waits below can tell when an exposure has been
    // served.
    XWnd_RegisterMsgProc(pane, [&](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
        if (message == 15) ++paints;
        return 0;
    });
    XWnd_ShowWindow(pane, XC_SW_SHOW);
    const auto xid = XWnd_GetHWnd(pane);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(waitFor([&] { return probe().viewable(xid); }));
    EXPECT_TRUE(waitFor([&] { return paints > 0; }));  // its first exposure has been served
    pump(200);
    // Handles are X window ids: the pane's X parent is the top-level window's id.
    EXPECT_EQ(probe().parentOf(xid), XWnd_GetHWnd(window));
    const auto geometry = probe().geometry(xid);
    EXPECT_EQ(geometry.width, 200);
    EXPECT_EQ(geometry.height, 150);
    EXPECT_EQ(platform::toolkit::windowFromHandle(xid), pane);

    // Another connection draws into it, as the engine does; redraws of the window keep it.
    Display* display = XOpenDisplay(server().display().c_str());
    ASSERT_NE(display, nullptr);
    // The GC and the fill use a second connection, so the drawing bypasses the toolkit altogether.
    GC gc = XCreateGC(display, xid, 0, nullptr);
    XSetForeground(display, gc, 0xFF0000);
    XFillRectangle(display, xid, gc, 0, 0, 200, 150);
    // Flushes the fill to the server before the redraws below, so they can only keep it or paint
    // over it.
    XSync(display, False);
    // Reset so the wait below counts only paints caused by the two redraws.
    paints = 0;
    XWnd_RedrawWnd(window, true);
    XWnd_RedrawWnd(pane, true);
    EXPECT_TRUE(waitFor([&] { return paints > 0; }));
    pump(200);
    const auto shot = probe().capture(xid);
    ASSERT_EQ(shot.width, 200);
    EXPECT_TRUE(colourNear(shot.at(100, 75), 0xFF0000, 4)) << std::hex << shot.at(100, 75);
    // A pixel near the corner is checked too, so a border or background painted over the edge
    // would also fail.
    EXPECT_TRUE(colourNear(shot.at(3, 3), 0xFF0000, 4)) << std::hex << shot.at(3, 3);
    XFreeGC(display, gc);
    XCloseDisplay(display);

    // It moves and resizes in the parent's coordinates.
    const XcRect rect{0, 0, 400, 300};
    XWnd_SetWindowRect(pane, &rect);
    // Polls until the X geometry reaches 400 x 300; the resize is not applied at once.
    EXPECT_TRUE(waitFor([&] { return probe().geometry(xid).width == 400 && probe().geometry(xid).height == 300; }));
    XcRect got{};
    ASSERT_TRUE(XWnd_GetWindowRect(pane, &got));
    EXPECT_EQ(got.left, 0);
    EXPECT_EQ(got.bottom, 300);

    // A hidden pane placed anew shows at its new place and size.
    XWnd_ShowWindow(pane, XC_SW_HIDE);
    ASSERT_TRUE(waitFor([&] { return !probe().viewable(xid); }));
    // Left, top, right, bottom: (20,40)-(140,130) is 120 x 90 at (20,40), the values the wait
    // below expects.
    const XcRect smaller{20, 40, 140, 130};
    XWnd_SetWindowRect(pane, &smaller);
    // Lets the move be processed while the pane is still hidden, so the show must use the new
    // geometry.
    pump(100);
    XWnd_ShowWindow(pane, XC_SW_SHOW);
    EXPECT_TRUE(waitFor([&] {
        const auto g = probe().geometry(xid);
        return probe().viewable(xid) && g.x == 20 && g.y == 40 && g.width == 120 && g.height == 90;
    })) << probe().geometry(xid).width << "x" << probe().geometry(xid).height << "+" << probe().geometry(xid).x;
}

TEST_F(ToolkitTest, TimersTickUntilKilledAndAnOwnedWindowClosesWithItsOwner) {
    HWINDOW owner = showWindow(0, 0, 400, 300);
    // Owned by the first window through its X handle; nothing else ties the two together.
    HWINDOW owned = XWnd_CreateWindow(20, 60, 120, 80, L"", XWnd_GetHWnd(owner), 0);
    ASSERT_NE(owned, nullptr);
    XWnd_ShowWindow(owned, XC_SW_SHOW);
    const auto xid = XWnd_GetHWnd(owned);
    ASSERT_TRUE(waitFor([&] { return probe().viewable(xid); }));

    std::map<std::uintptr_t, int> ticks;
    XWnd_RegisterMsgProc(owned, [&](HWINDOW, unsigned int message, std::uintptr_t wParam, std::intptr_t) {
        // Message 275 is the timer tick; wParam carries the id given to XWnd_SetTimer, so each
        // timer is counted on its own.
        if (message == 275) ++ticks[wParam];
        return 0;
    });
    XWnd_SetTimer(owned, 1, 20);
    XWnd_SetTimer(owned, 2, 20);
    ASSERT_TRUE(waitFor([&] { return ticks[1] >= 3 && ticks[2] >= 3; }));
    XWnd_KillTimer(owned, 1);
    // The counts are taken once the kill has returned; three more ticks of timer 2 (60 ms or more)
    // must then pass while timer 1 stays still.
    const int nKilledAt = ticks[1];
    const int nOtherAt = ticks[2];
    ASSERT_TRUE(waitFor([&] { return ticks[2] >= nOtherAt + 3; }));
    EXPECT_EQ(ticks[1], nKilledAt);

    // Only the owner is destroyed; the owned window's handle must stop mapping to a window as a
    // result.
    platform::toolkit::destroyWindow(owner);
    EXPECT_TRUE(waitFor([&] { return platform::toolkit::windowFromHandle(xid) == nullptr; }));
}

TEST_F(ToolkitTest, FullScreenWithoutWindowManagerCoversTheMonitorAndRestores) {
    HWINDOW window = showWindow(10, 20, 400, 300);
    const auto xid = XWnd_GetHWnd(window);
    const auto screen = platform::toolkit::screenSize();
    // The virtual screen is 1024 x 768, and with no window manager the full-screen size comes
    // straight from it.
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    EXPECT_EQ(platform::toolkit::workAreaHeight(), 768);  // no panels without a desktop

    XcRect saved{};
    ASSERT_TRUE(XWnd_GetWindowRect(window, &saved));
    EXPECT_EQ(saved.left, 10);
    EXPECT_EQ(saved.right, 410);
    platform::toolkit::setFullScreen(window, true);
    EXPECT_TRUE(waitFor([&] {
        const auto g = probe().geometry(xid);
        return g.x == 0 && g.y == 0 && g.width == 1024 && g.height == 768;
    }));
    XcRect client{};
    XWnd_GetClientRect(window, &client);
    // In full screen the client area still sits inside the frame, so its right edge is 2 px short
    // of the screen width.
    EXPECT_EQ(client.right, 1024 - 2);

    platform::toolkit::setFullScreen(window, false);
    // Leaving full screen does not put the old place back in this test; the saved rect is set
    // again explicitly.
    XWnd_SetWindowRect(window, &saved);
    EXPECT_TRUE(waitFor([&] {
        const auto g = probe().geometry(xid);
        return g.x == 10 && g.y == 20 && g.width == 400 && g.height == 300;
    }));
}

// The toolkit draws without OpenGL, so no GL driver (Mesa's software renderer under Xvfb,
// with LLVM) is loaded into the process when a window shows.
TEST_F(ToolkitTest, NoOpenGlDriverIsLoaded) {
    showWindow(0, 0, 200, 100);
    // Lets the window show and paint, so any driver would be loaded before the mappings are read.
    pump(100);
    // Each line of /proc/self/maps names one mapping; a line naming a DRI driver or Mesa's GLX
    // library fails the test and prints that line.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
        EXPECT_EQ(line.find("libGLX_mesa"), std::string::npos) << line;
    }
}
