// Input with real pointer and key events (xdotool): clicks, hover, state images, the
// slider's thumb and the window's release wherever it happens, keys, double clicks, the
// close button, menus and the input-only cover.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/system/TextConversion.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace std::chrono_literals;
using testsupport::colourNear;
using testsupport::xdotool;

// The pointer starts outside the button, so moving onto it raises the stay event; click and leave
// follow, and each handler sees the button as both its element and the event's element.
TEST_F(ToolkitTest, ButtonRaisesClickStayAndLeaveEvents) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    HELE button = XBtn_Create(20, 20, 80, 30, L"OK", window);
    std::vector<int> events;
    for (int type : {XE_BNCLICK, XE_MOUSESTAY, XE_MOUSELEAVE}) {
        XEle_RegisterEvent(button, type, [&, type](HELE hEle, HELE hEventEle, int) {
            EXPECT_EQ(hEle, hEventEle);
            events.push_back(type);
            return 0;
        });
    }
    pump(100);
    pointerTo(screenPoint(window, 200, 150));
    pointerTo(screenPoint(window, 60, 35));
    // Waiting for the stay event first makes sure the pointer is over the button before the click.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 1; }));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));
    pointerTo(screenPoint(window, 200, 150));
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    EXPECT_EQ(events, (std::vector<int>{XE_MOUSESTAY, XE_BNCLICK, XE_MOUSELEAVE}));

    // A disabled button raises nothing.
    XEle_EnableEle(button, false);
    // Clicking a disabled button leaves the click count at 1.
    clickAt(screenPoint(window, 60, 35));
    pump(200);
    EXPECT_EQ(std::count(events.begin(), events.end(), XE_BNCLICK), 1);
}

TEST_F(ToolkitTest, ButtonShowsItsNormalAndHoverImages) {
    testsupport::TempDir folder;
    const std::string red = folder.file("red.png"), green = folder.file("green.png");
    // Two solid 10 by 10 images, red for leave and green for stay, drawn on a transparent
    // background so the pixel read is the image's.
    ASSERT_EQ(std::system(("convert -size 10x10 xc:'#FF0000' '" + red + "' && convert -size 10x10 xc:'#00FF00' '" +
                           green + "'").c_str()), 0);
    HWINDOW window = showWindow(0, 0, 300, 200);
    HELE button = XBtn_Create(20, 20, 80, 30, nullptr, window);
    XEle_SetBkTransparent(button, true);
    XBtn_SetImageLeave(button, XImage_LoadFile(platform::utf8ToWide(red).c_str(), true));
    XBtn_SetImageStay(button, XImage_LoadFile(platform::utf8ToWide(green).c_str(), true));
    XBtn_EnableCursorHand(button, true);
    pointerTo(screenPoint(window, 200, 150));
    pump(200);
    const auto xid = XWnd_GetHWnd(window);
    // The capture is of the whole X window, so the client point (60, 35), the button's centre at
    // (20 + 40, 20 + 15), is shifted by the client left offset and the caption height.
    const int left = XWnd_GetClientLeft(window), top = XWnd_GetCaptionHeight(window);
    // With the pointer away the leave image must show; moving onto the button must then turn the
    // pixel green, each within a tolerance of 8.
    EXPECT_TRUE(waitFor([&] { return colourNear(probe().capture(xid).at(left + 60, top + 35), 0xFF0000, 8); }));
    pointerTo(screenPoint(window, 60, 35));
    EXPECT_TRUE(waitFor([&] { return colourNear(probe().capture(xid).at(left + 60, top + 35), 0x00FF00, 8); }));
}

TEST_F(ToolkitTest, ThumbDragMovesSliderAndReleaseOutsideReachesTheWindowFirst) {
    HWINDOW window = showWindow(0, 0, 400, 200);
    // The track spans x 20 to 320 with range 10000; the press at (25, 55) lands on the thumb's
    // centre at position 0.
    HELE slider = XSliderBar_Create(20, 50, 300, 10, window);
    XSliderBar_SetRange(slider, 10000);
    XSliderBar_SetPos(slider, 0);
    HELE thumb = XSliderBar_GetButton(slider);
    ASSERT_NE(thumb, nullptr);
    std::vector<std::string> seen;
    int lastPos = -1;
    XEle_RegisterEvent(slider, XE_SLIDER_CHANGE, [&](HELE, HELE, int pos) {
        lastPos = pos;
        return 0;
    });
    XEle_RegisterMessage(thumb, XM_LBUTTONDOWN, [&](HELE, unsigned int, const XcPoint*) {
        seen.push_back("thumb down");
        return 0;
    });
    XEle_RegisterMessage(thumb, XM_LBUTTONUP, [&](HELE, unsigned int, const XcPoint*) {
        seen.push_back("thumb up");
        return 0;
    });
    XWnd_RegisterMsgProc(window, [&](HWINDOW, unsigned int message, std::uintptr_t, std::intptr_t) {
        if (message == 514) seen.push_back("proc 514");
        return 0;
    });
    XWnd_RegisterMessage(window, XWM_LBUTTONUP, [&](HWINDOW, std::uintptr_t, std::intptr_t) {
        seen.push_back("handler 514");
        return 0;
    });
    pump(100);

    pointerTo(screenPoint(window, 25, 55));
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    pointerTo(screenPoint(window, 170, 55));
    // Moving 145 of the 290 pixels of way puts the position near half the range, so anything
    // between 4000 and 6000 passes.
    EXPECT_TRUE(waitFor([&] { return lastPos > 4000 && lastPos < 6000; })) << lastPos;
    pointerTo(XcPoint{900, 700});  // far outside the window
    // Dragging far past the window's right end clamps the position at the range, 10000.
    EXPECT_TRUE(waitFor([&] { return lastPos == 10000; })) << lastPos;
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 4; }));
    // Released outside, the window sees the release before the thumb: first its procedure as
    // message 514, then its XWM_LBUTTONUP handler, and only then the thumb's up.
    EXPECT_EQ(seen, (std::vector<std::string>{"thumb down", "proc 514", "handler 514", "thumb up"}));
    EXPECT_EQ(XSliderBar_GetPos(slider), 10000);

    // A press on the track puts the thumb there, between the thumb's own down and up.
    seen.clear();
    // With the thumb now at the right end, x 25 is on the bare track; the press moves the thumb to
    // position 0, and the thumb must report one down and exactly one up.
    clickAt(screenPoint(window, 20 + 5, 55));
    EXPECT_TRUE(waitFor([&] { return lastPos == 0; })) << lastPos;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), (std::vector<std::string>{"thumb down", "thumb up"}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "thumb up"), 1);
}

TEST_F(ToolkitTest, PressedThumbKeepsItsPlaceUnderThePointer) {
    // The slider of the play bar's shape: 300 x 10 with a 10-pixel thumb, so 290 pixels of way.
    HWINDOW window = showWindow(0, 0, 400, 200);
    HELE slider = XSliderBar_Create(20, 50, 300, 10, window);
    HELE thumb = XSliderBar_GetButton(slider);
    int nChanges = 0, lastPos = -1;
    XEle_RegisterEvent(slider, XE_SLIDER_CHANGE, [&](HELE, HELE, int pos) {
        ++nChanges;
        lastPos = pos;
        return 0;
    });
    int nDown = 0, nUp = 0;
    XEle_RegisterMessage(thumb, XM_LBUTTONDOWN, [&](HELE, unsigned int, const XcPoint*) { return ++nDown, 0; });
    XEle_RegisterMessage(thumb, XM_LBUTTONUP, [&](HELE, unsigned int, const XcPoint*) { return ++nUp, 0; });
    pump(100);

    const struct {
        const char* name;
        int range, pos;
        int offset;  // pixels from the thumb's centre where it is pressed
        int moved;   // pixels the pointer moves while pressed
        int expected;
    } cases[] = {
        {"centre, no move", 10000, 1234, 0, 0, 1234},
        {"off centre, no move", 10000, 1234, 3, 0, 1234},
        {"left of centre, no move, volume range", 100, 37, -4, 0, 37},
        {"off centre, moved", 10000, 1234, -3, 29, 2234},
        {"off centre, moved, volume range", 100, 37, 4, -29, 27},
    };
    for (const auto& c : cases) {
        XSliderBar_SetRange(slider, c.range);
        XSliderBar_SetPos(slider, c.pos);
        // E.g. position 1234 of 10000 puts the thumb's left edge 290 * 1234 / 10000 = 35 pixels
        // in, so the centre press is at client x 20 + 35 + 5 = 60.
        const int thumbLeft = static_cast<int>(290LL * c.pos / c.range);
        const XcPoint press = screenPoint(window, 20 + thumbLeft + 5 + c.offset, 55);
        pointerTo(press);
        nChanges = 0;
        // Counts taken before the press, so the waits below see this case's own down and up.
        const int downs = nDown, ups = nUp;
        ASSERT_TRUE(xdotool("mousedown 1")) << c.name;
        ASSERT_TRUE(waitFor([&] { return nDown > downs; })) << c.name;
        if (c.moved != 0) {
            // 29 pixels is a tenth of the 290-pixel way: 1234 + 1000 = 2234 for range 10000, and
            // 37 - 10 = 27 for range 100.
            pointerTo({press.x + c.moved, press.y});
            EXPECT_TRUE(waitFor([&] { return lastPos == c.expected; })) << c.name << ": " << lastPos;
        } else {
            pump(100);  // the held thumb follows the pointer every 15 ms: give it rounds to do so
        }
        ASSERT_TRUE(xdotool("mouseup 1")) << c.name;
        ASSERT_TRUE(waitFor([&] { return nUp > ups; })) << c.name;
        EXPECT_EQ(XSliderBar_GetPos(slider), c.expected) << c.name;
        // A press without a move must not change the position, even off centre, so no change event
        // may fire.
        if (c.moved == 0) {
            EXPECT_EQ(nChanges, 0) << c.name;
        }
        // The pointer stays where the thumb's centre was put relative to it.
        XcRect rcThumb{};
        XEle_GetRect(thumb, &rcThumb);
        // The thumb's rectangle is relative to the slider, so its centre is shifted by the
        // slider's left edge 20 before it is compared with the pointer.
        const XcPoint centre = screenPoint(window, 20 + (rcThumb.left + rcThumb.right) / 2, 55);
        EXPECT_NEAR(press.x + c.moved - centre.x, c.offset, 1) << c.name;
    }
}

TEST_F(ToolkitTest, KeysAndDoubleClicksReachTheWindows) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    // A child pane at (5, 35), 200 by 150, inside the main window; both procedures record messages
    // 256 and 257 with their wParam, the main one returning 1 for 257.
    HWINDOW pane = XWnd_CreateWindowEx(0, nullptr, L"", XC_WS_CHILD, 5, 35, 200, 150, XWnd_GetHWnd(window), 0);
    XWnd_ShowWindow(pane, XC_SW_SHOW);
    std::vector<std::pair<unsigned int, std::uintptr_t>> mainKeys, paneKeys;
    XWnd_RegisterMsgProc(window, [&](HWINDOW, unsigned int message, std::uintptr_t wParam, std::intptr_t) {
        if (message == 256 || message == 257) mainKeys.emplace_back(message, wParam);
        return message == 257 ? 1 : 0;
    });
    XWnd_RegisterMsgProc(pane, [&](HWINDOW, unsigned int message, std::uintptr_t wParam, std::intptr_t) {
        if (message == 256 || message == 257) paneKeys.emplace_back(message, wParam);
        return 0;
    });
    int doubleClicks = 0;
    XWnd_RegisterMessage(pane, XWM_LBUTTONDBCLICK, [&](HWINDOW hWindow, std::uintptr_t, std::intptr_t) {
        EXPECT_EQ(hWindow, pane);
        ++doubleClicks;
        return 0;
    });
    // The pane's geometry is read only once it is viewable, and its screen position is used
    // directly for the pointer.
    ASSERT_TRUE(waitFor([&] { return probe().viewable(XWnd_GetHWnd(pane)); }));

    const auto geometry = probe().geometry(XWnd_GetHWnd(pane));
    pointerTo({geometry.x + 50, geometry.y + 50});
    // Two clicks 80 ms apart must make exactly one double click on the pane.
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(waitFor([&] { return doubleClicks == 1; }));

    // With the main window focused, one Escape press must reach both the pane and the main window
    // as 256 then 257, each with 27.
    ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(XWnd_GetHWnd(window))));
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(waitFor([&] { return mainKeys.size() >= 2; }));
    EXPECT_EQ(paneKeys, (std::vector<std::pair<unsigned int, std::uintptr_t>>{{256, 27}, {257, 27}}));
    EXPECT_EQ(mainKeys, (std::vector<std::pair<unsigned int, std::uintptr_t>>{{256, 27}, {257, 27}}));
}

TEST_F(ToolkitTest, CloseButtonHandlerDecidesWhetherTheWindowCloses) {
    HWINDOW window = showWindow(0, 0, 300, 200);
    const auto xid = XWnd_GetHWnd(window);
    HELE close = XWnd_GetButtonClose(window);
    int keep = 1, clicks = 0;
    // The handler's return decides: 1 keeps the window open, 0 lets it close.
    XEle_RegisterEvent(close, XE_BNCLICK, [&](HELE, HELE, int) {
        ++clicks;
        return keep;
    });
    XcRect rect{};
    ASSERT_TRUE(XEle_GetRect(close, &rect));
    const XcPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    pointerTo(centre);
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(waitFor([&] { return clicks == 1; }));
    pump(100);
    // After a click answered with 1, the window is still viewable.
    EXPECT_TRUE(probe().viewable(xid));
    keep = 0;
    ASSERT_TRUE(xdotool("click 1"));
    // Answered with 0, the window's X window goes away.
    EXPECT_TRUE(waitFor([&] { return !probe().exists(xid); }));
    EXPECT_EQ(XWnd_GetHWnd(window), 0u);  // a closed window's handle is ignored
}

TEST_F(ToolkitTest, MenuItemChosenReachesTheOwnerWindow) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    int chosen = -1;
    // The chosen item's id arrives in wParam.
    XWnd_RegisterMessage(window, XWM_MENUSELECT, [&](HWINDOW, std::uintptr_t id, std::intptr_t) {
        chosen = static_cast<int>(id);
        return 0;
    });
    HMENUX menu = XMenu_Create();
    XMenu_AddItem(menu, 100, L"关于");
    XMenu_AddItem(menu, 101, L"其他");
    // The popup is placed at client point (100, 35) in screen coordinates; 400 ms of pumping lets
    // it appear before the pointer moves 20 right and 12 down onto the item the test expects, id
    // 100.
    const XcPoint at = platform::toolkit::windowToScreen(window, {100, 35});
    ASSERT_TRUE(XMenu_Popup(menu, XWnd_GetHWnd(window), at.x, at.y));
    pump(400);
    pointerTo({at.x + 20, at.y + 12});
    pump(200);
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitFor([&] { return chosen == 100; })) << chosen;
}

TEST_F(ToolkitTest, NearlyInvisibleCoverWithoutCompositorSwallowsClicksAndShowsNothing) {
    HWINDOW window = showWindow(0, 0, 400, 300);
    HELE button = XBtn_Create(20, 20, 80, 30, L"OK", window);
    XEle_SetBkColor(button, 0x0000FF);
    int clicks = 0;
    XEle_RegisterEvent(button, XE_BNCLICK, [&](HELE, HELE, int) {
        ++clicks;
        return 0;
    });
    // The cover is 420 by 320, larger than the 400 by 300 window, so the point the pointer rests
    // on lies under it.
    HWINDOW cover = XModalWnd_CreateWindow(420, 320, L"", XWnd_GetHWnd(window), 0x40);
    XWnd_SetTransparentAlpha(cover, 50);
    XWnd_SetTransparentFlag(cover, 2);
    XWnd_SetBkColor(cover, 0x00FF00);
    const auto xid = XWnd_GetHWnd(window);
    const int left = XWnd_GetClientLeft(window), top = XWnd_GetCaptionHeight(window);
    pointerTo(screenPoint(window, 60, 35));
    // While the cover's loop runs here, a helper looks at the screen, clicks, and ends it.
    std::uint32_t underCover = 0;
    // Taken before the cover shows, so the helper can tell when the top-level window under the
    // pointer changes.
    const unsigned long uncovered = probe().topLevelUnderPointer();
    std::thread helper([&] {
        // The cover lies under the pointer once its loop has shown it.
        EXPECT_TRUE(testsupport::waitUntil([&] { return probe().topLevelUnderPointer() != uncovered; }, 10s));
        // The button under it loses its hover once the cover has the pointer; then the screen
        // shows it as it is, the cover adding nothing.
        testsupport::waitUntil(
            [&] { return colourNear(underCover = probe().capture(xid).at(left + 60, top + 35), 0xFF0000, 8); }, 10s);
        // xdotool ends once the X server has taken the click: it went to the cover.
        xdotool("click 1");
        XModalWnd_DoOk(cover);
    });
    const int result = XModalWnd_DoModal(cover);
    helper.join();
    // The colour captured under the cover must be the button's own colour, the same as the capture
    // after the cover is gone.
    EXPECT_TRUE(colourNear(underCover, 0xFF0000, 8)) << std::hex << underCover;
    EXPECT_EQ(result, XMB_OK);
    pump(200);
    // The helper's click went to the cover, so the button counted none.
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(colourNear(probe().capture(xid).at(left + 60, top + 35), 0xFF0000, 8));
    // With the cover gone, a click at the same point reaches the button.
    clickAt(screenPoint(window, 60, 35));
    EXPECT_TRUE(waitFor([&] { return clicks == 1; }));
}
