// The camera control dialog on a private X server, driven with real clicks: the commands its
// buttons post (press and release, the release outside the button, speeds, presets), the
// plans of the layouts with the camera of each region, and the command carried by value.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "player/shell/PlayerMessages.h"
#include "player/ui/CCameraCtrlWnd.h"
#include "tests/support/CCameraCtrlWndTestAccess.h"
#include "tests/support/ToolkitFixture.h"

using testsupport::xdotool;

// Lets EXPECT_EQ compare vectors of posted commands field by field.
bool operator==(const CameraCommand& a, const CameraCommand& b) {
    return a.nCommand == b.nCommand && a.nSlot == b.nSlot && a.nParam == b.nParam;
}

// Prints a command as a triple in failure messages.
std::ostream& operator<<(std::ostream& os, const CameraCommand& c) {
    return os << "(" << c.nCommand << ", " << c.nSlot << ", " << c.nParam << ")";
}

namespace {

class CCameraCtrlWndTest : public ToolkitTest {
protected:
    static void SetUpTestSuite() {
        ToolkitTest::SetUpTestSuite();
        // The dialog's images are loaded relative to the program directory that the environment
        // names.
        ASSERT_EQ(chdir(std::getenv("CORVISTO_PROGRAM_DIR")), 0);  // the images
    }

    // The parent window records the commands posted to it.
    void SetUp() override {
        m_hParent = showWindow(0, 0, 1024, 700);
        // Only camera control messages are recorded, unpacked from the message parameters.
        XWnd_RegisterMsgProc(m_hParent,
                             [this](HWINDOW, unsigned int uMsg, std::uintptr_t wParam, std::intptr_t lParam) {
                                 if (uMsg == WM_PLAYER_CAMERA_CTRL)
                                     m_Posted.push_back(UnpackCameraCommand(wParam, lParam));
                                 return 0;
                             });
        // Gives the parent time to map before a dialog opens over it.
        pump(50);
    }

    std::unique_ptr<CCameraCtrlWnd> Open(int nLayout) {
        auto pDialog = std::make_unique<CCameraCtrlWnd>(m_hParent, nLayout);
        const auto hWnd = XWnd_GetHWnd(pDialog->GetWindow());
        // The dialog must become viewable on the X server, then gets further time to draw before
        // anything clicks it.
        EXPECT_TRUE(waitFor([&] { return probe().viewable(hWnd); }));
        pump(300);
        return pDialog;
    }

public:
    // Converts the centre of a dialog-relative rectangle to screen coordinates for the pointer.
    static XcPoint Centre(CCameraCtrlWnd& dialog, const UiRect& rc) {
        return screenPoint(dialog.GetWindow(), rc.x + rc.cx / 2, rc.y + rc.cy / 2);
    }
    void Click(CCameraCtrlWnd& dialog, const UiRect& rc) {
        clickAt(Centre(dialog, rc));
        pump(150);
    }
    // Presses the left button on the control and releases it at `release` (its centre if none).
    void PressRelease(CCameraCtrlWnd& dialog, const UiRect& rc, const XcPoint* pRelease = nullptr) {
        pointerTo(Centre(dialog, rc));
        ASSERT_TRUE(xdotool("mousedown 1"));
        // The pause lets the press be handled before the pointer moves or the button is released.
        pump(200);
        // Moving with the button held sends the release elsewhere: outside the dialog or over
        // another button.
        if (pRelease) pointerTo(*pRelease);
        ASSERT_TRUE(xdotool("mouseup 1"));
        pump(150);
    }
protected:
    bool WaitPosted(std::size_t nCount) {
        // Waits for at least nCount commands; the exact list is compared afterwards.
        return waitFor([&] { return m_Posted.size() >= nCount; });
    }

    HWINDOW m_hParent = nullptr;
    std::vector<CameraCommand> m_Posted;
};

struct ActionCase {
    const char* name;
    std::function<void(CCameraCtrlWndTest&, CCameraCtrlWnd&, CCameraCtrlWndTestAccess&)> act;
    std::vector<CameraCommand> expected;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class CCameraCtrlWndActions : public CCameraCtrlWndTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(CCameraCtrlWndActions, PostsTheCommandsOfTheTable) {
    auto pDialog = Open(1);  // one region, camera 1: slot 0
    CCameraCtrlWndTestAccess access(*pDialog);
    // A fresh dialog starts at speed 5.
    EXPECT_EQ(access.Speed(), 5);
    GetParam().act(*this, *pDialog, access);
    EXPECT_TRUE(WaitPosted(GetParam().expected.size()));
    // The extra pause lets any surplus command arrive before the exact comparison.
    pump(200);
    EXPECT_EQ(m_Posted, GetParam().expected);
}

// In this table each direction button posts one command on press and one 14 higher on release,
// both with slot 0 and the current speed; speed buttons 0, 1 and 2 set 1, 5 and 10.
INSTANTIATE_TEST_SUITE_P(
    Controls, CCameraCtrlWndActions,
    ::testing::Values(
        ActionCase{"UpAtTheDefaultSpeed",
                   [](auto& t, auto& d, auto& a) { t.PressRelease(d, a.Direction(0)); },
                   {{2, 0, 5}, {16, 0, 5}}},
        ActionCase{"LeftAtHighSpeed",
                   [](auto& t, auto& d, auto& a) {
                       t.Click(d, a.Speed(2));
                       t.PressRelease(d, a.Direction(2));
                   },
                   {{0, 0, 10}, {14, 0, 10}}},
        ActionCase{"ZoomOutAtLowSpeedThenRightAtMediumAgain",
                   [](auto& t, auto& d, auto& a) {
                       t.Click(d, a.Speed(0));
                       // Each press and release pair carries the speed chosen just before it.
                       t.PressRelease(d, a.Direction(5));
                       t.Click(d, a.Speed(1));
                       t.PressRelease(d, a.Direction(3));
                   },
                   {{9, 0, 1}, {23, 0, 1}, {1, 0, 5}, {15, 0, 5}}},
        ActionCase{"ZoomInReleasedOutsideTheDialog",
                   [](auto& t, auto& d, auto& a) {
                       const XcPoint outside{5, 600};
                       // Released outside the dialog, the button still posts its release command.
                       t.PressRelease(d, a.Direction(4), &outside);
                   },
                   {{8, 0, 5}, {22, 0, 5}}},
        ActionCase{"DownReleasedOnAnotherButton",
                   [](auto& t, auto& d, auto& a) {
                       const XcPoint other = CCameraCtrlWndTest::Centre(d, a.Direction(3));
                       // Released over direction 3, direction 1 still posts its own release, and
                       // direction 3 posts nothing.
                       t.PressRelease(d, a.Direction(1), &other);
                   },
                   {{3, 0, 5}, {17, 0, 5}}},
        ActionCase{"PresetsGoToThenStoreThenGoTo",
                   [](auto& t, auto& d, auto& a) {
                       // Preset 2 outside store mode posts command 10.
                       t.Click(d, a.Preset(2));
                       // The check turns store mode on, so the next preset posts command 11.
                       t.Click(d, a.PresetCheck());
                       t.Click(d, a.Preset(2));
                       // Store mode stays on after a store; this second click turns it off, so
                       // preset 3 posts command 10 again.
                       t.Click(d, a.PresetCheck());
                       t.Click(d, a.Preset(3));
                   },
                   {{10, 0, 2}, {11, 0, 2}, {10, 0, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlanCase {
    int nLayout;
    std::vector<UiRect> regions;
    std::vector<int> cameras;
    int nClick;       // region clicked, -1 none
    int nSlotBefore;  // at open
    int nSlotAfter;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << "layout " << c.nLayout; }

class CCameraCtrlWndPlans : public CCameraCtrlWndTest, public ::testing::WithParamInterface<PlanCase> {};

// Region 0 is selected at open; a click selects another. The slot a preset then carries is
// the selected region's camera minus 1.
TEST_P(CCameraCtrlWndPlans, RegionsCarryTheirCamerasAndTheSelectionGivesTheSlot) {
    const PlanCase& c = GetParam();
    auto pDialog = Open(c.nLayout);
    CCameraCtrlWndTestAccess access(*pDialog);
    // Regions beyond the layout's count must have no element at all.
    for (int i = 0; i < CAMERA_PLAN_REGIONS; ++i) {
        if (i < static_cast<int>(c.regions.size())) {
            const UiRect& rc = access.Region(i);
            EXPECT_EQ(std::vector<int>({rc.x, rc.y, rc.cx, rc.cy}),
                      std::vector<int>({c.regions[i].x, c.regions[i].y, c.regions[i].cx, c.regions[i].cy}));
            EXPECT_EQ(access.RegionCamera(i), c.cameras[i]);
        } else {
            EXPECT_EQ(access.RegionEle(i), nullptr) << i;
        }
    }
    EXPECT_EQ(pDialog->GetSelectedCamera(), c.nSlotBefore);
    // Preset 0 is posted with the slot of the region selected at open.
    Click(*pDialog, access.Preset(0));
    // With nClick -1 the selection stays, so both presets carry the same slot.
    if (c.nClick >= 0) Click(*pDialog, access.Region(c.nClick));
    EXPECT_EQ(pDialog->GetSelectedCamera(), c.nSlotAfter);
    // Preset 1 carries the slot after the click; both presets post command 10 with the preset
    // number as parameter.
    Click(*pDialog, access.Preset(1));
    ASSERT_TRUE(WaitPosted(2));
    EXPECT_EQ(m_Posted, (std::vector<CameraCommand>{{10, c.nSlotBefore, 0}, {10, c.nSlotAfter, 1}}));

    if (c.nClick >= 0) {
        // The selected region's frame is blue, the others' dark.
        std::vector<XcPoint> edges;
        for (int i = 0; i < static_cast<int>(c.regions.size()); ++i)
            edges.push_back(screenPoint(pDialog->GetWindow(), access.Region(i).x, access.Region(i).y + 5));
        const auto framed = [&](const testsupport::Screenshot& shot, int i) {
            return testsupport::colourNear(shot.at(edges[i].x, edges[i].y), i == c.nClick ? 0x1C86EE : 0x363636, 12);
        };
        // The wait's result is not used: the check below repeats the test with the colour of each
        // region that fails.
        waitFor([&] {
            const auto shot = probe().capture(0);
            for (int i = 0; i < static_cast<int>(edges.size()); ++i)
                if (!framed(shot, i)) return false;
            return true;
        });
        const auto shot = probe().capture(0);
        for (int i = 0; i < static_cast<int>(edges.size()); ++i)
            EXPECT_TRUE(framed(shot, i)) << "region " << i << std::hex << " " << shot.at(edges[i].x, edges[i].y);
    }
    if (c.nLayout == 12) {
        // Layout 12's dialog is kept as a PNG in gtest's temporary directory, and its path is
        // printed.
        const std::string szShot = ::testing::TempDir() + "corvisto-camera-dialog.png";
        probe().savePng(szShot);
        std::printf("screenshot: %s\n", szShot.c_str());
    }
}

// Layout 12 with cameras 2, 1, 3 gives slot 1 at open, and a click on region 2 gives slot 2;
// layouts 0 and 21 have no regions and slot -1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CCameraCtrlWndPlans,
    ::testing::Values(PlanCase{1, {{70, 15, 160, 120}}, {1}, 0, 0, 0},
                      PlanCase{3, {{47, 25, 100, 100}, {147, 25, 100, 100}}, {2, 1}, -1, 1, 1},
                      PlanCase{4, {{47, 25, 150, 100}, {197, 25, 50, 50}}, {2, 1}, 1, 1, 0},
                      PlanCase{9, {{70, 15, 160, 120}, {178, 83, 50, 50}}, {2, 1}, 1, 1, 0},
                      PlanCase{12, {{57, 15, 60, 59}, {57, 76, 60, 59}, {122, 15, 120, 120}}, {2, 1, 3}, 2, 1, 2},
                      PlanCase{14, {{57, 15, 60, 59}, {57, 76, 60, 59}, {122, 15, 120, 120}}, {3, 1, 2}, 1, 2, 0},
                      PlanCase{20, {{70, 15, 160, 120}}, {3}, -1, 2, 2},
                      PlanCase{0, {}, {}, -1, -1, -1},
                      PlanCase{21, {}, {}, -1, -1, -1}),
    [](const auto& info) { return "Layout" + std::to_string(info.param.nLayout); });

// A command still queued when the dialog has gone arrives whole: it travels by value.
TEST_F(CCameraCtrlWndTest, ACommandQueuedWhenTheDialogCloses) {
    {
        auto pDialog = Open(3);
        // The command is posted and the dialog destroyed before the loop delivers it.
        CCameraCtrlWndTestAccess(*pDialog).Post(9, 7);
    }
    ASSERT_TRUE(WaitPosted(1));
    // Slot 1 is the camera of layout 3's region 0, camera 2, minus 1.
    EXPECT_EQ(m_Posted, (std::vector<CameraCommand>{{9, 1, 7}}));
}

}  // namespace
