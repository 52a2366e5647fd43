// The main window's system menu: the caption button that pops it up, and its commands, the
// about box and the snapshot.
#include "player/ui/CMainWindow.h"

#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/ui/CMsgBox.h"

namespace {

constexpr int MENU_ABOUT = 100;
constexpr int MENU_SNAPSHOT = 101;

}  // namespace

int CMainWindow::OnSysMButtonUP() {
    CFuncTracer tracer("CMainWindow::OnSysMButtonUP", 1);
    PopSysMenu();
    return 0;
}

// The menu opens 30 pixels left of its button, just below the caption.
void CMainWindow::PopSysMenu() {
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu");
    HMENUX hMenu = XMenu_Create();
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu1");
    XMenu_AddItem(hMenu, MENU_ABOUT, L"关于", -1, 0);
    XMenu_AddItem(hMenu, MENU_SNAPSHOT, L"截图 (S)", -1, 0);
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu2");
    XcPoint pt{m_rcSysMBtn.x - 30, XWnd_GetCaptionHeight(m_hWindow)};
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu3");
    pt = platform::toolkit::windowToScreen(m_hWindow, pt);
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu4");
    XMenu_Popup(hMenu, XWnd_GetHWnd(m_hWindow), pt.x, pt.y, nullptr, 0);
    CLog::Print(m_pLog, 1, "Enter CMainWindow::PopSysMenu5");
    CLog::Print(m_pLog, 1, "Exit CMainWindow::PopSysMenu");
}

int CMainWindow::OnMenuSelect(HWINDOW, int nItemId) {
    CFuncTracer tracer("CMainWindow::OnMenuSelect", 1);
    SelectMenu(nItemId);
    return 0;
}

void CMainWindow::SelectMenu(int nItemId) {
    CFuncTracer tracer("CMainWindow::SelectMenu", 1);
    if (nItemId == MENU_SNAPSHOT) TakeSnapshot();
    if (nItemId != MENU_ABOUT) return;
    CMsgBox box(m_hWindow, "关 于", "版  本: " CORVISTO_VERSION, 0, 0);
    box.Domodal();
}
