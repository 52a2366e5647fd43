// A private X server and the toolkit started on it, once per test program, with helpers
// that turn the loop while waiting and find elements on the screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/toolkit/Toolkit.h"
#include "tests/support/XWindowProbe.h"
#include "tests/support/XvfbServer.h"

class ToolkitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    static testsupport::XvfbServer& server() { return *server_; }
    static testsupport::XWindowProbe& probe() { return *probe_; }

    // Turns the loop until `done` holds (at most 10 s).
    static bool waitFor(const std::function<bool()>& done);
    // Turns the loop for a while.
    static void pump(int milliseconds);

    // A top-level window shown and drawn, closed when the test ends.
    HWINDOW showWindow(int x, int y, int width, int height, int style = 0x65D & ~XC_SY_CENTER);
    // The screen point at client coordinates of a window.
    static XcPoint screenPoint(HWINDOW window, int x, int y);
    // Moves the pointer there and lets the window see it.
    static void pointerTo(XcPoint point);
    static void clickAt(XcPoint point);

private:
    static testsupport::XvfbServer* server_;
    static testsupport::XWindowProbe* probe_;
    std::vector<HWINDOW> windows_;
};
