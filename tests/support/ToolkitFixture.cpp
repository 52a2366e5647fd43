// The shared fixture of the toolkit's tests.
#include "tests/support/ToolkitFixture.h"

using namespace std::chrono_literals;

#include <cstdlib>

// Made once per program and never deleted, so every suite shares the same X server and probe.
testsupport::XvfbServer* ToolkitTest::server_ = nullptr;
testsupport::XWindowProbe* ToolkitTest::probe_ = nullptr;

void ToolkitTest::SetUpTestSuite() {
    // Later suites find the server already running and reuse it, along with the toolkit started on
    // it.
    if (server_) return;
    server_ = new testsupport::XvfbServer(1024, 768);
    // Exported before the toolkit starts so it connects to this server.
    server_->exportDisplay();
    probe_ = new testsupport::XWindowProbe(server_->display());
    ASSERT_TRUE(XInitXCGUI());
}

void ToolkitTest::TearDownTestSuite() {}

void ToolkitTest::TearDown() {
    // The test's handlers refer to its own locals: they go with the windows.
    for (HWINDOW window : windows_) platform::toolkit::destroyWindow(window);
    // Lets the destruction be processed before the next test.
    pump(50);
}

bool ToolkitTest::waitFor(const std::function<bool()>& done) { return platform::toolkit::runUntil(done, 10s); }

void ToolkitTest::pump(int milliseconds) {
    // A condition that never holds makes runUntil turn the loop for the whole time.
    platform::toolkit::runUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

HWINDOW ToolkitTest::showWindow(int x, int y, int width, int height, int style) {
    HWINDOW window = XWnd_CreateWindow(x, y, width, height, L"toolkit test", 0, style);
    EXPECT_NE(window, nullptr);
    XWnd_ShowWindow(window, XC_SW_SHOW);
    const auto handle = XWnd_GetHWnd(window);
    // Waits for the map, then for the exact requested position and size; the pump lets it draw.
    EXPECT_TRUE(waitFor([&] { return probe().viewable(handle); }));
    EXPECT_TRUE(waitFor([&] {
        const auto geometry = probe().geometry(handle);
        return geometry.x == x && geometry.y == y && geometry.width == width && geometry.height == height;
    }));
    pump(150);
    windows_.push_back(window);
    return window;
}

XcPoint ToolkitTest::screenPoint(HWINDOW window, int x, int y) {
    const auto geometry = probe().geometry(XWnd_GetHWnd(window));
    // Example: a window at (100, 50) with client left 2 and caption height 30 maps client point
    // (10, 10) to screen (112, 90).
    return {geometry.x + XWnd_GetClientLeft(window) + x, geometry.y + XWnd_GetCaptionHeight(window) + y};
}

void ToolkitTest::pointerTo(XcPoint point) {
    // Without --sync, which waits forever for a pointer already there to move.
    ASSERT_TRUE(testsupport::xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y)));
    pump(100);
}

void ToolkitTest::clickAt(XcPoint point) {
    pointerTo(point);
    ASSERT_TRUE(testsupport::xdotool("click 1"));
}
