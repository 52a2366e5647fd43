// The main window's play bar: the play, stop and mute buttons with their image sets, the
// play and volume sliders, the time and play information texts, and how they follow the
// session.
#include "player/ui/CMainWindow.h"

#include "player/shell/TextHelpers.h"

#include <cstdio>

namespace {

constexpr XcColor PLAY_INFO_COLOR = 0x998877;

// A button's images: normal, hover, pressed and disabled (null: not in the set).
struct ImageSet {
    const wchar_t* pPath[4];
};

constexpr ImageSet PLAY_SET{{L".//images/playbtn//play_normal.png", L".//images/playbtn//play_hover.png",
                             L".//images/playbtn//play_down.png", L".//images/playbtn//play_disabled.png"}};
constexpr ImageSet PAUSE_SET{{L".//images/playbtn//pause_normal.png", L".//images/playbtn//pause_hover.png",
                              L".//images/playbtn//pause_down.png", nullptr}};

// Applies a set image by image, skipping an image that does not load, and redraws the button.
void ApplyImageSet(HELE hBtn, const ImageSet& set) {
    void (*const pSetters[4])(HELE, HIMAGE) = {XBtn_SetImageLeave, XBtn_SetImageStay, XBtn_SetImageDown,
                                               XBtn_SetImageDisable};
    for (int i = 0; i < 4; ++i) {
        if (!set.pPath[i]) continue;
        if (HIMAGE hImage = XImage_LoadFile(set.pPath[i], true)) pSetters[i](hBtn, hImage);
    }
    XEle_RedrawEle(hBtn, true);
}

}  // namespace

void CMainWindow::SetPlayInfo(const char* pInfo) {
    if (!pInfo) return;
    wchar_t szInfo[256];
    if (!NarrowToWide(pInfo, szInfo, 256)) szInfo[0] = L'\0';
    if (!m_hPlayInfo) return;
    XStatic_SetText(m_hPlayInfo, szInfo);
    XEle_SetTextColor(m_hPlayInfo, PLAY_INFO_COLOR);
    XEle_RedrawEle(m_hPlayInfo, true);
}

void CMainWindow::ResetPlayBar() {
    XEle_ShowEle(m_hFarCtrlBtn, false);
    XEle_RedrawEle(m_hFarCtrlBtn);
    XStatic_SetText(m_hTimeText, L"");
    XEle_ShowEle(m_hTimeText, false);
    XEle_RedrawEle(m_hTimeText);
    XEle_ShowEle(m_hPlaySlider, false);
    XEle_RedrawEle(m_hPlaySlider);
    SetPlayInfo("");
    SetPlayBtnImage();
    XEle_EnableEle(m_hPlayBtn, true);
    XWnd_RedrawWnd(m_hWindow, true);
    for (HWINDOW hVideoWnd : m_hVideoWnd) XWnd_RedrawWnd(hVideoWnd, true);
    for (HELE hPic : m_hLayoutPic) XEle_ShowEle(hPic, false);
}

void CMainWindow::SetPlayBtnImage() { ApplyImageSet(m_hPlayBtn, PLAY_SET); }

void CMainWindow::SetPauseBtnImage() { ApplyImageSet(m_hPlayBtn, PAUSE_SET); }

void CMainWindow::FormatTime(int nSeconds, char* pOut) {
    if (!pOut) return;
    if (nSeconds < 0) DebugTrace("Time <0\n");
    std::snprintf(pOut, 128, "%02d:%02d:%02d", nSeconds / 3600, nSeconds % 3600 / 60, nSeconds % 60);
}
