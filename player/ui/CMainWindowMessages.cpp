// The main window's message procedures: the messages the worker threads post, the hand-off of
// a later start, the keys and button releases, the pane's repaint and double click, full
// screen, and the exit confirmation.
#include "player/ui/CMainWindow.h"

#include "platform/messaging/CopyData.h"
#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/HandOffRecord.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CMsgBox.h"

namespace {

constexpr std::uintptr_t VK_ESCAPE = 27;
// The shortest time between two accepted hand-offs, in milliseconds.
constexpr std::uint32_t HANDOFF_GUARD_MS = 3000;

}  // namespace

int CMainWindow::MainProc(unsigned int uMsg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (uMsg) {
    case WM_PLAYER_LOGIN_ERROR:
        OnLoginErrMsg(static_cast<unsigned int>(lParam));
        break;
    case WM_PLAYER_DISCONNECT:
        OnDisconnect(static_cast<unsigned int>(lParam));
        DebugTrace("Get disconnect msg\n");
        break;
    case WM_PLAYER_PLAY_TIME:
        ShowPlayTime(static_cast<int>(wParam), static_cast<int>(lParam));
        break;
    case WM_PLAYER_PLAY_STARTED:
        if (wParam == 1) OnPlayStarted(static_cast<int>(lParam));
        break;
    case WM_PLAYER_PLAY_ENDED:
        OnPlayEnded(static_cast<int>(wParam), static_cast<unsigned int>(lParam));
        break;
    case WM_PLAYER_CAMERA_CTRL:
        OnCameraCtrl(UnpackCameraCommand(wParam, lParam));
        break;
    case WM_PLAYER_PAUSE_REFUSED:
        OnPauseRefused(static_cast<int>(wParam));
        break;
    case WM_PLAYER_COURSE_EVENT:
        OnCourseEvent(static_cast<int>(wParam), static_cast<unsigned int>(lParam));
        break;
    case WM_PLAYER_STREAM_CHANGE:
        // The sender's record is read now, once: the values stay as they were when handled.
        if (const auto* pRecord = reinterpret_cast<const StreamRecord*>(lParam)) {
            const StreamRecord record = *pRecord;
            OnStreamChangle(static_cast<int>(wParam), record.nStrmId, record.nIndex);
        }
        break;
    case WM_COPYDATA:
        OnHandOff(reinterpret_cast<const void*>(lParam));
        break;
    case WM_PLAYER_SNAPSHOT_DONE:
        OnSnapshotDone();
        break;
    case WM_TIMER:
        EndNotice();
        break;
    case WM_KEYDOWN:
        return OnKeyDown(wParam);
    case WM_KEYUP:
        if (wParam == VK_ESCAPE) {
            ExitFullScreen();
            return 1;
        }
        break;
    case WM_LBUTTONUP:
        if (m_bSliderHeld) OnPlaySliderReleased();
        DebugTrace("LButton Up\n");
        break;
    default:
        break;
    }
    return 0;
}

void CMainWindow::OnHandOff(const void* pCopyData) {
    CLog::Print(m_pLog, 1, "Get WM_COPYDATA Msg");
    // The tick wraps every 49.7 days: the difference is taken unsigned, so it stays right
    // across the wrap, and the first hand-off is taken whatever the machine's uptime.
    const std::uint32_t dwNow = m_TickSource();
    if (m_bCopyTaken && dwNow - m_dwLastCopyTick < HANDOFF_GUARD_MS) {
        CLog::Print(m_pLog, 1, "WM_COPYDATA Cmd Dur < 3000");
        return;
    }
    m_dwLastCopyTick = dwNow;
    m_bCopyTaken = true;
    const auto* pCopy = static_cast<const platform::CopyData*>(pCopyData);
    if (!pCopy || !pCopy->lpData) return;
    PlayRequest request{};
    if (!ParseHandOffRecord(pCopy->lpData, pCopy->cbData, &request)) return;
    if (request.PlayType == 4)
        StartLocalPlay(request.FileName);
    else
        Start(request.PlayType, request.Addr, request.ConfID, request.FileName, request.UniType);
}

// The camera dialog's command, carried by value: the command, the slot and its parameter.
void CMainWindow::OnCameraCtrl(const CameraCommand& command) {
    if (command.nSlot < 0 || command.nSlot >= MAX_VIDEO_WND) return;
    CManager::GetInstance()->FarCtrl(command.nCommand, m_nStreamIds[command.nSlot], command.nParam);
}

int CMainWindow::VideoProc(HWINDOW, unsigned int uMsg, std::uintptr_t wParam) {
    switch (uMsg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
        // While paused nobody draws: the last picture is put back instead of the background.
        if (m_nPlayState == 2) {
            CManager::GetInstance()->ReShowVideo();
            return 1;
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            ExitFullScreen();
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CMainWindow::OnDBClickVideoWnd(HWINDOW hVideoWnd) {
    CFuncTracer tracer("CMainWindow::OnDBClickVideoWnd", 1);
    if (m_nPlayState == 0) return;
    int nIndex = -1;
    for (int i = 0; i < MAX_VIDEO_WND; ++i)
        if (m_hVideoWnd[i] == hVideoWnd) nIndex = i;
    if (nIndex < 0) return;

    if (!m_bFullScreen) {
        // The monitor that holds the window, wherever it lies among the monitors.
        const platform::toolkit::ScreenRect monitor = platform::toolkit::monitorOf(m_hWindow);
        XWnd_GetWindowRect(m_hWindow, &m_rcSavedWindow);
        platform::toolkit::setFullScreen(m_hWindow, true);
        XWnd_SetWindowSize(m_hWindow, monitor.width, monitor.height);
        const XcRect rcMonitor{monitor.x, monitor.y, monitor.x + monitor.width, monitor.y + monitor.height};
        XWnd_SetWindowRect(m_hWindow, &rcMonitor);
        m_nFullScreenIndex = nIndex;
        CManager::GetInstance()->ReShowVideo();
        // The other panes go; this one stays shown on the way, so it does not flicker.
        for (HWINDOW hWnd : m_hVideoWnd)
            if (hWnd != hVideoWnd) XWnd_ShowWindow(hWnd, XC_SW_HIDE);
        const XcRect rcPane{0, 0, monitor.width, monitor.height};  // in the window
        XWnd_SetWindowRect(hVideoWnd, &rcPane);
        XWnd_ShowWindow(hVideoWnd, XC_SW_SHOW);
    } else {
        platform::toolkit::setFullScreen(m_hWindow, false);
        XWnd_SetWindowRect(m_hWindow, &m_rcSavedWindow);
        PlacePanes();
    }
    m_bFullScreen = !m_bFullScreen;
}

void CMainWindow::ExitFullScreen() {
    if (!m_bFullScreen || m_nFullScreenIndex == -1) return;
    m_bFullScreen = 0;
    platform::toolkit::setFullScreen(m_hWindow, false);
    XWnd_SetWindowRect(m_hWindow, &m_rcSavedWindow);
    PlacePanes();
    XWnd_RedrawWnd(m_hWindow, true);
    CManager::GetInstance()->ReShowVideo();
}

// The close button and the window manager's close ask first; 1 keeps the window.
int CMainWindow::OnCloseClick() {
    CMsgBox box(m_hWindow, "告 警", "确定退出程序！", 1, 1);
    return box.Domodal() == XMB_CANCEL ? 1 : 0;
}
