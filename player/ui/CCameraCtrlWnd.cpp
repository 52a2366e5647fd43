// The camera control dialog: its geometry, the plan of the layout with the camera of each
// region, and the commands its controls post to the main window.
#include "player/ui/CCameraCtrlWnd.h"

#include <string>

#include "player/shell/PlayerMessages.h"
#include "player/ui/StyledControls.h"

namespace {

constexpr XcColor FRAME_COLOR = 0x363636;
constexpr XcColor DIALOG_COLOR = 0x4F4F4F;
constexpr XcColor WHITE = 0xFFFFFF;
constexpr XcColor REGION_COLOR = 0x8B7B6C;
constexpr XcColor REGION_BORDER_COLOR = 0x363636;
constexpr XcColor REGION_SELECTED_COLOR = 0xEE861C;
constexpr int DIALOG_STYLE = 0x45C;

// Layouts 1 to LAST_PLANNED_LAYOUT have a plan; PLANS is indexed by the layout minus 1.
constexpr int LAST_PLANNED_LAYOUT = 20;
constexpr int GO_TO_PRESET = 10;
constexpr int STORE_PRESET = 11;

// The region rectangles a plan is drawn with, inside the plan area (0, 0, 300, 150).
struct PlanShape {
    // Only the first nRegions entries of rcRegion are used; the rest stay zero.
    int nRegions;
    UiRect rcRegion[CAMERA_PLAN_REGIONS];
};

// One camera over the whole plan; two side by side, equal, wide and small, small and wide;
// one with an inset in its lower right corner; two small ones stacked left of a large one.
constexpr PlanShape PLAN_SHAPES[] = {
    {1, {{70, 15, 160, 120}}},
    {2, {{47, 25, 100, 100}, {147, 25, 100, 100}}},
    {2, {{47, 25, 150, 100}, {197, 25, 50, 50}}},
    {2, {{47, 25, 50, 50}, {97, 25, 150, 100}}},
    {2, {{70, 15, 160, 120}, {178, 83, 50, 50}}},
    {3, {{57, 15, 60, 59}, {57, 76, 60, 59}, {122, 15, 120, 120}}},
};

// Layouts 1 to 20: the shape and the camera number shown in each region.
struct Plan {
    int nShape;
    int nCamera[CAMERA_PLAN_REGIONS];
};

// nShape indexes PLAN_SHAPES and nCamera gives the 1-based camera of each region, in the shape's
// order; layout 10 reads PLANS[9], shape 5 with cameras 1, 2, 3.
constexpr Plan PLANS[LAST_PLANNED_LAYOUT] = {
    {0, {1}},       {1, {1, 2}},    {1, {2, 1}},    {2, {2, 1}},    {2, {1, 2}},
    {3, {1, 2}},    {3, {2, 1}},    {4, {1, 2}},    {4, {2, 1}},    {5, {1, 2, 3}},
    {5, {1, 3, 2}}, {5, {2, 1, 3}}, {5, {2, 3, 1}}, {5, {3, 1, 2}}, {5, {3, 2, 1}},
    {0, {1}},       {0, {2}},       {0, {1}},       {0, {2}},       {0, {3}},
};

// The direction buttons in the order they are made, with their press and release codes.
struct Direction {
    const char* pText;
    int nPress;
    int nRelease;
};

// The order must match the slots CalcPos fills in m_rcDirection: up, down, left, right, zoom in,
// zoom out.
constexpr Direction DIRECTIONS[CAMERA_DIRECTIONS] = {
    {"上", 2, 16}, {"下", 3, 17}, {"左", 0, 14}, {"右", 1, 15}, {"+", 8, 22}, {"-", 9, 23},
};

constexpr const char* SPEED_TEXTS[CAMERA_SPEEDS] = {"低 速", "中 速", "高 速"};
// Radio i sets m_nSpeed to SPEEDS[i]; DEFAULT_SPEED_BUTTON picks 5, which must match m_nSpeed's
// initial value, since checking the radio in DrawAllEle does not set m_nSpeed.
constexpr int SPEEDS[CAMERA_SPEEDS] = {1, 5, 10};
constexpr int DEFAULT_SPEED_BUTTON = 1;

// Each image is set only when its file loads; a missing file leaves that state of the button
// unchanged.
void SetCloseImages(HELE hClose) {
    if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Leave.png", true))
        XBtn_SetImageLeave(hClose, hImage);
    if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Stay.png", true))
        XBtn_SetImageStay(hClose, hImage);
    if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Down.png", true))
        XBtn_SetImageDown(hClose, hImage);
}

}  // namespace

// CalcPos must come first because DrawAllEle places the controls by its rectangles; when no window
// could be made no controls are built and DoModal returns 0.
CCameraCtrlWnd::CCameraCtrlWnd(HWINDOW hParent, int nLayout) : m_hParent(hParent), m_nLayout(nLayout) {
    CalcPos();
    CreateDlgWindow();
    if (!m_hWindow) return;
    DrawPlan();
    DrawAllEle();
}

CCameraCtrlWnd::~CCameraCtrlWnd() {
    // A dialog that never ran keeps its window until it is closed here.
    if (!m_bRan && m_hWindow) platform::toolkit::destroyWindow(m_hWindow);
}

void CCameraCtrlWnd::CalcPos() {
    // With the width of 300: m = 22 and w = 82, so the presets start at 22, 87, 152 and 217, the
    // speeds at 42, 129 and 216, up and down at 65, left at 22, right at 109 and the zoom buttons
    // at 206.
    const int m = (m_nWidth - 255) / 2;
    const int w = (m_nWidth - 2 * m - 10) / 3;
    m_rcPlan = {0, 0, m_nWidth, 150};
    m_rcPresetCheck = {100, 155, 100, 20};
    for (int i = 0; i < CAMERA_PRESETS; ++i) m_rcPreset[i] = {m + 65 * i, 180, 60, 30};
    for (int i = 0; i < CAMERA_SPEEDS; ++i) m_rcSpeed[i] = {m + 20 + (w + 5) * i, 215, w, 30};
    const int xUp = (w + 5) / 2 + m;
    const int xZoom = m + 2 * (w + 10);
    m_rcDirection[0] = {xUp, 250, w, 30};        // up
    m_rcDirection[1] = {xUp, 330, w, 30};        // down
    m_rcDirection[2] = {m, 290, w, 30};          // left
    m_rcDirection[3] = {m + w + 5, 290, w, 30};  // right
    m_rcDirection[4] = {xZoom, 250, w, 30};      // zoom in
    m_rcDirection[5] = {xZoom, 330, w, 30};      // zoom out
}

void CCameraCtrlWnd::CreateDlgWindow() {
    // Without a parent the dialog gets no owner window (handle 0).
    m_hWindow = XModalWnd_CreateWindow(m_nWidth, m_nHeight, L"", m_hParent ? XWnd_GetHWnd(m_hParent) : 0, DIALOG_STYLE);
    if (!m_hWindow) return;
    XWnd_ShowWindow(m_hWindow, XC_SW_SHOW);
    XWnd_SetBorderStrokeInnerColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderStrokeOuterColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderSize(m_hWindow, 2, 2, 2, 2);
    XWnd_SetBkColor(m_hWindow, DIALOG_COLOR);

    DrawCaptionTitle(m_hWindow, "摄像头控制");

    if (HIMAGE hImage = XImage_LoadFile(L"./images/caption2.jpg", true)) XWnd_SetImageCaption(m_hWindow, hImage);
    if (HELE hClose = XWnd_GetButtonClose(m_hWindow)) {
        // The handler acts only on the close button's own click, cancelling the modal loop of the
        // window that holds it.
        XEle_RegisterEvent(hClose, XE_BNCLICK, [](HELE hEle, HELE hEventEle, int) {
            if (hEle != hEventEle) return 0;
            XModalWnd_DoCancel(XEle_GetHWindow(hEle));
            return 1;
        });
        XEle_SetBkTransparent(hClose, true);
        SetCloseImages(hClose);
    }
}

void CCameraCtrlWnd::DrawPlan() {
    // Outside 1 to 20 no region is drawn, the region handles stay null and m_nSelectedCamera keeps
    // -1, which the commands then carry.
    if (m_nLayout < 1 || m_nLayout > LAST_PLANNED_LAYOUT) return;
    const Plan& plan = PLANS[m_nLayout - 1];
    const PlanShape& shape = PLAN_SHAPES[plan.nShape];
    const HFONTX hFont = XFont_Create(16);
    for (int i = 0; i < shape.nRegions; ++i) {
        m_rcRegion[i] = shape.rcRegion[i];
        m_nRegionCamera[i] = plan.nCamera[i];
        m_hRegion[i] = DrawEle(m_rcRegion[i], m_hWindow);
        XEle_SetBkColor(m_hRegion[i], REGION_COLOR);
        XEle_SetBorderColor(m_hRegion[i], REGION_BORDER_COLOR);
        // Clicking a region selects its camera; i is copied so each handler keeps its own region.
        XEle_RegisterMessage(m_hRegion[i], XM_LBUTTONUP, [this, i](HELE, unsigned int, const XcPoint*) {
            SelectRegion(i);
            return 0;
        });
        // The region's camera number, which lets the clicks through to the region.
        const std::string szCamera = std::to_string(m_nRegionCamera[i]);
        HELE hNumber = DrawStatic(m_rcRegion[i], m_hWindow, szCamera.c_str(), XC_ALIGN_CENTER | XC_ALIGN_VCENTER);
        XEle_SetTextColor(hNumber, WHITE);
        XEle_SetFont(hNumber, hFont);
        XEle_EnableMouseThrough(hNumber, true);
    }
    // The first region starts out highlighted and selected: layout 3 puts camera 2 there, so the
    // slot becomes 1.
    if (m_hRegion[0]) {
        XEle_SetBorderColor(m_hRegion[0], REGION_SELECTED_COLOR);
        XEle_RedrawEle(m_hRegion[0]);
    }
    m_nSelectedCamera = m_nRegionCamera[0] - 1;
}

void CCameraCtrlWnd::DrawAllEle() {
    m_hPresetCheck = DrawCheck(m_rcPresetCheck, m_hWindow, "设置预置位");
    // The flag follows the box, and OnPresetClick reads the box again on each click.
    XEle_RegisterEvent(m_hPresetCheck, XE_BNCLICK, [this](HELE, HELE, int) {
        m_bStorePreset = XBtn_IsCheck(m_hPresetCheck) ? 1 : 0;
        return 0;
    });
    for (int i = 0; i < CAMERA_PRESETS; ++i) {
        const std::string szText = std::to_string(i + 1);
        m_hPreset[i] = DrawBtn(m_rcPreset[i], m_hWindow, szText.c_str());
        XEle_RegisterEvent(m_hPreset[i], XE_BNCLICK, [this, i](HELE, HELE, int) {
            OnPresetClick(i);
            return 0;
        });
    }
    for (int i = 0; i < CAMERA_SPEEDS; ++i) {
        m_hSpeed[i] = DrawRadio(m_rcSpeed[i], m_hWindow, SPEED_TEXTS[i]);
        XEle_RegisterEvent(m_hSpeed[i], XE_BNCLICK, [this, i](HELE, HELE, int) {
            m_nSpeed = SPEEDS[i];
            return 0;
        });
    }
    XBtn_SetCheck(m_hSpeed[DEFAULT_SPEED_BUTTON], true);
    for (int i = 0; i < CAMERA_DIRECTIONS; ++i) {
        m_hDirection[i] = DrawBtn(m_rcDirection[i], m_hWindow, DIRECTIONS[i].pText);
        // Pressing a direction posts its press code, releasing it posts its release code, each
        // with the speed current at that moment.
        XEle_RegisterMessage(m_hDirection[i], XM_LBUTTONDOWN, [this, i](HELE, unsigned int, const XcPoint*) {
            OnDirectionDown(i);
            return 0;
        });
        XEle_RegisterMessage(m_hDirection[i], XM_LBUTTONUP, [this, i](HELE, unsigned int, const XcPoint*) {
            OnDirectionUp(i);
            return 0;
        });
    }
}

int CCameraCtrlWnd::DoModal() {
    if (!m_hWindow) return 0;
    // Set before the loop runs, so the destructor leaves the window to the modal loop from then
    // on.
    m_bRan = true;
    return XModalWnd_DoModal(m_hWindow);
}

void CCameraCtrlWnd::SelectRegion(int nRegion) {
    // Every existing region loses its highlight before the chosen one gets it; null handles belong
    // to regions the shape lacks.
    for (HELE hRegion : m_hRegion) {
        if (!hRegion) continue;
        XEle_SetBorderColor(hRegion, REGION_BORDER_COLOR);
        XEle_RedrawEle(hRegion);
    }
    XEle_SetBorderColor(m_hRegion[nRegion], REGION_SELECTED_COLOR);
    XEle_RedrawEle(m_hRegion[nRegion]);
    m_nSelectedCamera = m_nRegionCamera[nRegion] - 1;
}

// The button keeps the pointer until the release, which stops the camera wherever it is.
void CCameraCtrlWnd::OnDirectionDown(int nButton) {
    XEle_SetCapture(m_hDirection[nButton]);
    PostCommand(DIRECTIONS[nButton].nPress, m_nSpeed);
}

void CCameraCtrlWnd::OnDirectionUp(int nButton) {
    XEle_ReleaseCapture(m_hDirection[nButton]);
    PostCommand(DIRECTIONS[nButton].nRelease, m_nSpeed);
}

void CCameraCtrlWnd::OnPresetClick(int nPreset) {
    // nPreset is the 0-based button index: button "3" posts GO_TO_PRESET or STORE_PRESET with 2,
    // depending on the box at the moment of the click.
    m_bStorePreset = XBtn_IsCheck(m_hPresetCheck) ? 1 : 0;
    PostCommand(m_bStorePreset ? STORE_PRESET : GO_TO_PRESET, nPreset);
}

void CCameraCtrlWnd::PostCommand(int nCommand, int nParam) {
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // Code, camera slot and parameter are packed into the message's two parameters and posted to
    // the parent, so the dialog does not wait for the main window to handle them.
    PackCameraCommand({nCommand, m_nSelectedCamera, nParam}, wParam, lParam);
    platform::MessageLoop::instance().post(XWnd_GetHWnd(m_hParent), WM_PLAYER_CAMERA_CTRL, wParam, lParam);
}
