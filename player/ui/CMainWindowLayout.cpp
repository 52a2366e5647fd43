// The main window's display styles: the camera button, the row of layout pictures filled from
// config.ini, the picture that is picked (placing the pane, or asking the server to compose
// that layout), and the camera control dialog opened for the layout on screen.
#include "player/ui/CMainWindow.h"

#include <string>

#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/ui/CCameraCtrlWnd.h"
#include "player/ui/LayoutProfile.h"
#include "player/ui/StyledControls.h"

namespace {

// The style a server merge mode falls into: one camera, two, or three (-1, a failed request,
// falls into the second).
int MergeClassOf(int nMergeMode) {
    if (nMergeMode == 1) return 1;
    // Every mode from 2 up to 9, and 16 and 17, falls into class 2, and so does -1. Any other mode
    // falls into class 3. For example, mode 5 gives 2 and mode 12 gives 3.
    if (nMergeMode <= 9 || nMergeMode == 16 || nMergeMode == 17) return 2;
    return 3;
}

}  // namespace

void CMainWindow::CreateLayoutControls() {
    const UiRect& rc = m_rcFarCtrlBtn;
    m_hFarCtrlBtn = XBtn_Create(rc.x, rc.y, rc.cx, rc.cy, L"", m_hWindow);
    // If the image fails to load, the button is still created and its click is still registered;
    // it just has no picture.
    if (HIMAGE hImage = XImage_LoadFile(L"./Images/Farctrl.png", true)) {
        XBtn_SetImageDown(m_hFarCtrlBtn, hImage);
        XBtn_SetImageLeave(m_hFarCtrlBtn, hImage);
        XBtn_SetImageStay(m_hFarCtrlBtn, hImage);
    }
    XEle_SetBkTransparent(m_hFarCtrlBtn, true);
    XEle_EnableFocus(m_hFarCtrlBtn, false);
    XEle_RegisterEvent(m_hFarCtrlBtn, XE_BNCLICK, [this](HELE, HELE, int) {
        OnFarCtrlBtnClick();
        return 0;
    });
    // The button starts hidden; LoginServer shows it only after a successful login with play type
    // 1.
    XEle_ShowEle(m_hFarCtrlBtn, false);

    // The system-menu button sits left of the minimise button, in the caption.
    if (HELE hMinBtn = XWnd_GetButtonMin(m_hWindow)) {
        XcRect rcMin{};
        XEle_GetRect(hMinBtn, &rcMin);
        const int cx = rcMin.right - rcMin.left;
        // The new button takes the minimise button's size, one width to its left: a minimise
        // button at left 900 and 30 wide gives x 870.
        m_rcSysMBtn = {rcMin.left - cx, rcMin.top, cx, rcMin.bottom - rcMin.top};
        m_hSysMBtn = DrawImageBtn(m_rcSysMBtn, nullptr, nullptr);
        XWnd_AddEleNC(m_hWindow, m_hSysMBtn);
        XEle_RegisterMessage(m_hSysMBtn, XM_LBUTTONUP, [this](HELE, unsigned int, const XcPoint*) {
            return OnSysMButtonUP();
        });
    }

    // Every picture starts hidden with the normal border, and ShowLayoutPics decides which to
    // show. All the pictures share one handler, which tells them apart by handle.
    for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) {
        m_hLayoutPic[i] = DrawPic(m_rcLayoutPic[i], m_hWindow);
        XEle_EnableBorder(m_hLayoutPic[i], true);
        XEle_ShowEle(m_hLayoutPic[i], false);
        XEle_SetBorderColor(m_hLayoutPic[i], LAYOUT_NORMAL_COLOR);
        XEle_RegisterMessage(m_hLayoutPic[i], XM_LBUTTONUP, [this](HELE hPic, unsigned int, const XcPoint*) {
            OnLayoutPicLButtonUP(hPic);
            return 0;
        });
    }
}

int CMainWindow::ShowLayoutPics() {
    // Returns 0 and leaves the pictures untouched unless play type is 1, there are streams, and
    // the uni type is not 2.
    if (m_nPlayType != 1 || m_nStreamCount == 0 || m_nUniType == 2) return 0;
    int nMergeMode = -1;
    std::string szSection;
    if (m_nUniType == 4) {
        nMergeMode = CManager::GetInstance()->GetMergeMode();
        // The class is stored so that OnLayoutPicLButtonUP reads the same profile section.
        m_nMergeClass = MergeClassOf(nMergeMode);
        szSection = ProfileSection("MergeStyle%d", m_nMergeClass);
    } else {
        szSection = ProfileSection("SourceStyle%d", m_nStreamCount);
    }
    // The pictures are used from the right end. If there were eight pictures and the section
    // listed three layouts, nFirst would be 5, and pictures 5, 6 and 7 would read entries 1, 2 and
    // 3.
    const int nFirst = LAYOUT_PIC_COUNT - ReadLayoutCount(szSection);
    for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) {
        HELE hPic = m_hLayoutPic[i];
        if (i < nFirst) {
            XEle_ShowEle(hPic, false);
        } else {
            const int nLayout = ReadLayoutIndex(szSection, i + 1 - nFirst);
            const std::wstring szImage = L"./Images/layout/" + std::to_wstring(nLayout) + L".png";
            // A picture without its image stays hidden rather than showing the one before.
            HIMAGE hImage = XImage_LoadFile(szImage.c_str(), true);
            if (hImage) XPic_SetImage(hPic, hImage);
            XEle_ShowEle(hPic, hImage != nullptr);
            // Only merge mode marks the server's current mode; in source mode the borders stay as
            // they were.
            if (m_nUniType == 4)
                XEle_SetBorderColor(hPic, nLayout == nMergeMode ? LAYOUT_SELECTED_COLOR : LAYOUT_NORMAL_COLOR);
        }
        XEle_RedrawEle(hPic, true);
    }
    return 1;
}

void CMainWindow::OnLayoutPicLButtonUP(HELE hPic) {
    CFuncTracer tracer("CMainWindow::OnLayoutPicLButtonUP", 1);
    // Every other picture gets the normal border back, so at most one stays selected.
    for (int i = 0; i < LAYOUT_PIC_COUNT; ++i) {
        if (m_hLayoutPic[i] != hPic) {
            XEle_SetBorderColor(m_hLayoutPic[i], LAYOUT_NORMAL_COLOR);
            XEle_RedrawEle(m_hLayoutPic[i], true);
            continue;
        }
        XEle_SetBorderColor(hPic, LAYOUT_SELECTED_COLOR);
        // The section is built exactly as in ShowLayoutPics, so the same picture maps to the same
        // entry.
        const std::string szSection = m_nUniType == 4 ? ProfileSection("MergeStyle%d", m_nMergeClass)
                                                      : ProfileSection("SourceStyle%d", m_nStreamCount);
        const int nCount = ReadLayoutCount(szSection);
        if (nCount != 0) {
            // This reverses the mapping in ShowLayoutPics: picture i reads entry i minus the first
            // used picture, plus one.
            m_nCurLayout = ReadLayoutIndex(szSection, i - (LAYOUT_PIC_COUNT - nCount) + 1);
            // Resource mode, or play types 3 and 4, place the panes locally; merge mode asks the
            // server instead. Any other case only remembers m_nCurLayout.
            if (m_nUniType == 1 || m_nPlayType == 3 || m_nPlayType == 4)
                ApplyLayout(m_nCurLayout);
            else if (m_nUniType == 4)
                CManager::GetInstance()->DirectLayout(m_nCurLayout);
        }
        XEle_RedrawEle(hPic, true);
    }
}

void CMainWindow::OnFarCtrlBtnClick() {
    CFuncTracer tracer("CMainWindow::OnFarCtrlBtnClick", 1);
    // In merge mode the dialog follows the server's current mode; otherwise it follows the last
    // picked layout. With -1 or 0, no dialog opens.
    int nLayout = m_nCurLayout;
    if (m_nUniType == 4) {
        nLayout = CManager::GetInstance()->GetMergeMode();
        if (nLayout == -1) return;
    } else if (nLayout == 0) {
        return;
    }
    CCameraCtrlWnd dialog(m_hWindow, nLayout);
    // DoModal blocks until the dialog closes, and the dialog lives on this stack frame.
    dialog.DoModal();
}
