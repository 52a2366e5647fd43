// The presenter's layout in screen coordinates: aspect fitting with float ratios, truncation
// and black bars, and the show rectangle inside the window.
#include "engine/CDDrawDisplay.h"

#include <gtest/gtest.h>

namespace {

using platform::Rect;

// One row: a name for the test, a show rectangle ({} means the whole window), a picture size, an
// aspect mode (1 fits keeping the ratio, 0 stretches), and the expected rectangles, where {} marks
// a bar that is not drawn.
struct LayoutCase {
    const char* name;
    Rect rcShow;
    int nPicWidth, nPicHeight, nAspectMode;
    Rect rcOuter, rcPicture, rcBar1, rcBar2;
};

// Lets gtest print the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const Rect kWindow{100, 100, 900, 700};  // 800 x 600 at (100, 100)

class DisplayLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(DisplayLayoutTest, PlacesPictureAndBars) {
    const LayoutCase& c = GetParam();
    const DisplayLayout layout = CDDrawDisplay::ComputeLayout(kWindow, c.rcShow, c.nPicWidth, c.nPicHeight, c.nAspectMode);
    EXPECT_EQ(layout.rcOuter, c.rcOuter);
    EXPECT_EQ(layout.rcPicture, c.rcPicture);
    // Bars of no size are not drawn; compare only the ones with area.
    auto drawn = [](const Rect& rc) { return rc.width() > 0 && rc.height() > 0 ? rc : Rect{}; };
    EXPECT_EQ(drawn(layout.rcBar1), c.rcBar1);
    EXPECT_EQ(drawn(layout.rcBar2), c.rcBar2);
}

// Wide1280x720: 800 / 1280 = 0.625 gives a height of 450, leaving (600 - 450) / 2 = 75 rows of bar
// above and below. Pal720x576: 600 / 576 * 720 = 750 wide, leaving a 25-pixel bar on each side.
// ShowRectInside is offset by the window origin (100, 100), and a show rectangle larger than the
// window is clipped to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayLayoutTest,
    testing::Values(
        LayoutCase{"Wide1280x720", {}, 1280, 720, 1, kWindow, {100, 175, 900, 625}, {100, 100, 900, 175},
                   {100, 625, 900, 700}},
        LayoutCase{"SameRatio640x480", {}, 640, 480, 1, kWindow, kWindow, {}, {}},
        LayoutCase{"Tall480x640", {}, 480, 640, 1, kWindow, {275, 100, 725, 700}, {100, 100, 275, 700},
                   {725, 100, 900, 700}},
        LayoutCase{"Pal720x576", {}, 720, 576, 1, kWindow, {125, 100, 875, 700}, {100, 100, 125, 700},
                   {875, 100, 900, 700}},
        LayoutCase{"ShowRectInside", {10, 20, 330, 260}, 640, 480, 1, {110, 120, 430, 360}, {110, 120, 430, 360},
                   {}, {}},
        LayoutCase{"ShowRectLargerThanWindow", {0, 0, 1000, 900}, 640, 480, 1, kWindow, kWindow, {}, {}},
        LayoutCase{"StretchedWithoutBars", {}, 1280, 720, 0, kWindow, kWindow, {}, {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
