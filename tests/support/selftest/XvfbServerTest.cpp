// The private X server: a window on it shows its background in a screenshot.
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

TEST(XvfbServerTest, WindowShowsItsBackgroundAndServerStopsCleanly) {
    testsupport::XvfbServer server(640, 480);
    EXPECT_EQ(server.display().front(), ':');
    testsupport::X11TestWindow window(server.display(), 10, 20, 64, 48, 0x336699);
    ASSERT_NE(window.id(), 0u);
    const testsupport::Screenshot shot = window.capture();
    ASSERT_EQ(shot.width, 64);
    ASSERT_EQ(shot.height, 48);
    EXPECT_EQ(shot.at(0, 0), 0x336699u);
    EXPECT_EQ(shot.at(63, 47), 0x336699u);
    window.destroy();
    EXPECT_EQ(window.capture().width, 0);
}
