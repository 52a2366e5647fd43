// The message box: its geometry, its window and controls, and its modal run.
#include "player/ui/CMsgBox.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "player/shell/CLog.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CMsgBoxList.h"
#include "player/ui/StyledControls.h"

namespace {

constexpr XcColor FRAME_COLOR = 0x363636;
constexpr XcColor BOX_COLOR = 0x4F4F4F;
constexpr XcColor WHITE = 0xFFFFFF;

// Copies pText into szOut; a text of nSize bytes or more keeps its first nKeep bytes,
// cut back to a whole UTF-8 character, followed by "...".
void CopyCut(const char* pText, char* szOut, std::size_t nSize, std::size_t nKeep) {
    // A text that fits is copied whole. A longer one keeps nKeep bytes, backed off while the byte
    // at the cut is a UTF-8 continuation byte so no character is split: with nKeep 13 and
    // three-byte characters the cut falls to 12. The caller must give nKeep + 4 no larger than
    // nSize, for the dots and terminator.
    const std::size_t nLen = pText ? std::strlen(pText) : 0;
    if (nLen < nSize) {
        if (nLen) std::memcpy(szOut, pText, nLen);
        szOut[nLen] = '\0';
        return;
    }
    std::size_t nCut = nKeep;
    while (nCut > 0 && (static_cast<unsigned char>(pText[nCut]) & 0xC0) == 0x80) --nCut;
    std::memcpy(szOut, pText, nCut);
    std::memcpy(szOut + nCut, "...", 4);
}

// The working directory followed by a path below it.
std::wstring InWorkingDir(const char* pSubPath) {
    // Empty when the working directory does not fit 512 bytes or the conversion fails; the wide
    // buffer holds one character per narrow byte plus the terminator, any unused tail staying as
    // nulls.
    char szDir[512];
    if (!getcwd(szDir, sizeof(szDir))) return {};
    std::wstring szPath(std::strlen(szDir) + std::strlen(pSubPath) + 1, L'\0');
    const std::string szFull = std::string(szDir) + pSubPath;
    if (!NarrowToWide(szFull.c_str(), szPath.data(), static_cast<int>(szPath.size()))) return {};
    return szPath;
}

void Log(const char* pText) { CLog::Print(CLog::GetInstance(), 1, "%s", pText); }

}  // namespace

// Long titles keep 12 bytes and long texts 124; the steps run in this order because the window
// needs the size from CalcPos and the controls need the window and the rectangles.
CMsgBox::CMsgBox(HWINDOW hParent, const char* pTitle, const char* pText, int bHasCancel, int bShowIcon) {
    Log("Enter CMsgBox::CMsgBox");
    m_bShowIcon = bShowIcon;
    m_hParent = hParent;
    m_bHasCancel = bHasCancel;
    CopyCut(pTitle, m_szTitle, sizeof(m_szTitle), 12);
    CopyCut(pText, m_szText, sizeof(m_szText), 124);
    CalcPos();
    CreateMsgWindow();
    Log("CMsgBox: Before DrawAllEle");
    DrawAllEle();
}

CMsgBox::~CMsgBox() {
    m_bClosed = 1;
    // A box that never ran would keep its hidden window for ever.
    if (!m_bRan && m_hWindow) platform::toolkit::destroyWindow(m_hWindow);
}

// A fixed 300x200 box: an 18x18 icon at (50, 60), the text from x 71 on the icon's row and 219
// wide, and 100x30 buttons at y 120; with Cancel the pair spans 250 pixels centred (OK at 25,
// Cancel at 175), alone OK sits at 100.
void CMsgBox::CalcPos() {
    m_nWidth = 300;
    m_nHeight = 200;
    m_rcIcon = {50, m_nHeight / 2 - 40, 18, 18};
    const int x = m_rcIcon.x + m_rcIcon.cx + 3;
    m_rcText = {x, m_rcIcon.y, m_nWidth - x - 10, m_rcIcon.cy};
    const int y = m_nHeight - 80;
    if (m_bHasCancel) {
        m_rcOk = {(m_nWidth - 250) / 2, y, 100, 30};
        m_rcCancel = {m_rcOk.x + 100 + 50, y, 100, 30};
    } else {
        m_rcOk = {(m_nWidth - 100) / 2, y, 100, 30};
        m_rcCancel = {0, 0, 0, 0};
    }
}

void CMsgBox::CreateMsgWindow() {
    m_hWindow = XModalWnd_CreateWindow(m_nWidth, m_nHeight, L"", m_hParent ? XWnd_GetHWnd(m_hParent) : 0, 0x45C);
    // A failed creation leaves m_hWindow null, and DrawAllEle then draws nothing.
    if (!m_hWindow) return;
    XWnd_SetBorderStrokeInnerColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderStrokeOuterColor(m_hWindow, FRAME_COLOR, FRAME_COLOR);
    XWnd_SetBorderSize(m_hWindow, 2, 2, 2, 2);
    XWnd_SetBkColor(m_hWindow, BOX_COLOR);

    DrawCaptionTitle(m_hWindow, m_szTitle);

    const std::wstring szCaption = InWorkingDir("/images/caption2.jpg");
    if (HIMAGE hImage = XImage_LoadFile(szCaption.c_str(), true)) XWnd_SetImageCaption(m_hWindow, hImage);

    // The close button carries the box as user data, which OnCloseClick reads to take it off the
    // list.
    if (HELE hClose = XWnd_GetButtonClose(m_hWindow)) {
        XEle_RegisterEvent(hClose, XE_BNCLICK, OnCloseClick);
        XEle_SetUserData(hClose, this);
    }
}

void CMsgBox::DrawAllEle() {
    Log("Enter CMsgBox::DrawAllEle");
    if (!m_hWindow) return;
    m_hIcon = DrawPic(m_rcIcon, m_hWindow);
    Log("CMsgBox::DrawAllEle, After DrawPic");
    if (m_bShowIcon) {
        const std::wstring szWarn = InWorkingDir("/images/warn.png");
        if (HIMAGE hImage = XImage_LoadFile(szWarn.c_str(), true)) XPic_SetImage(m_hIcon, hImage);
    }
    Log("CMsgBox::DrawAllEle, After SetImage");
    // One font of size 13 serves the text and both buttons.
    HFONTX hFont = XFont_Create(13);
    m_hText = DrawStatic(m_rcText, m_hWindow, m_szText, XC_ALIGN_VCENTER);
    XEle_SetFont(m_hText, hFont);
    XEle_SetTextColor(m_hText, WHITE);
    Log("CMsgBox::DrawAllEle, After DrawStatic");
    m_hOkBtn = DrawBtn(m_rcOk, m_hWindow, "确 定");
    // Each button carries the box as user data; the click handlers end the modal run only when it
    // is set.
    XEle_SetUserData(m_hOkBtn, this);
    XEle_RegisterEvent(m_hOkBtn, XE_BNCLICK, OnOkClick);
    Log("CMsgBox::DrawAllEle, After OK");
    if (m_bHasCancel) {
        m_hCancelBtn = DrawBtn(m_rcCancel, m_hWindow, "取 消");
        XEle_SetUserData(m_hCancelBtn, this);
        XEle_RegisterEvent(m_hCancelBtn, XE_BNCLICK, OnCancelClick);
        XEle_SetFont(m_hCancelBtn, hFont);
        Log("CMsgBox::DrawAllEle, After Cancle");
    }
    XEle_SetFont(m_hOkBtn, hFont);
    SetSysBtnImage();
    Log("CMsgBox::DrawAllEle, After SetSysBtnImage");
}

void CMsgBox::SetSysBtnImage() {
    Log("Enter CMsgBox::SetSysBtnImage");
    HELE hClose = XWnd_GetButtonClose(m_hWindow);
    Log("CMsgBox::SetSysBtnImage, After Get Close Btn");
    if (hClose) {
        XEle_SetBkTransparent(hClose, true);
        if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Leave.png", true)) XBtn_SetImageLeave(hClose, hImage);
        if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Stay.png", true)) XBtn_SetImageStay(hClose, hImage);
        if (HIMAGE hImage = XImage_LoadFile(L"./images/sysbtn/CloseBtn_Down.png", true)) XBtn_SetImageDown(hClose, hImage);
    }
    Log("Exit CMsgBox::SetSysBtnImage");
}

// While the box runs it is in the list, so a new request can close it; without a list it runs
// unlisted. The result is the modal run's own.
int CMsgBox::Domodal() {
    CMsgBoxList* pList = CMsgBoxList::GetInstance();
    Log("Enter CMsgBox::Domodal");
    if (pList) {
        Log("CMsgBox::Domodal, Before Add MsgBox");
        pList->AddNewMsgBox(this);
        Log("CMsgBox::Domodal, After Add MsgBox");
    } else {
        Log("CMsgBox::Domodal, pMsgBoxList is NULL");
    }
    // Set before the run so the destructor no longer destroys the window itself.
    m_bRan = true;
    const int nResult = XModalWnd_DoModal(m_hWindow);
    if (pList) pList->DelMsgBox(this);
    m_bClosed = 1;
    return nResult;
}

// Cancels the modal run only while the box is not marked closed; Domodal and the destructor set
// the mark.
void CMsgBox::Close() {
    if (!m_bClosed) XModalWnd_DoCancel(m_hWindow);
}

int CMsgBox::OnOkClick(HELE hEle, HELE hEventEle, int) {
    // Each handler acts only on the element's own click, not on one passed on from another
    // element.
    if (hEle != hEventEle) return 0;
    if (XEle_GetUserData(hEle)) XModalWnd_DoOk(XEle_GetHWindow(hEle));
    return 1;
}

int CMsgBox::OnCancelClick(HELE hEle, HELE hEventEle, int) {
    if (hEle != hEventEle) return 0;
    if (XEle_GetUserData(hEle)) XModalWnd_DoCancel(XEle_GetHWindow(hEle));
    return 0;
}

int CMsgBox::OnCloseClick(HELE hEle, HELE hEventEle, int) {
    if (hEle != hEventEle) return 0;
    auto* pBox = static_cast<CMsgBox*>(XEle_GetUserData(hEle));
    // The box leaves the list before its run is cancelled; Domodal calls DelMsgBox for it once
    // more when the run returns.
    if (CMsgBoxList* pList = CMsgBoxList::GetInstance()) pList->DelMsgBox(pBox);
    XModalWnd_DoCancel(XEle_GetHWindow(hEle));
    return 0;
}
