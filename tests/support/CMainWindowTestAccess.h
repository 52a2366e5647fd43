// Test access to the main window's fields, for tests of the main window and its parts: a
// request's play type and stream mode set without a login, the stream table, the logins, the
// play bar's values, and the controls of the control row and the caption. Extend it as needed.
#pragma once

#include <cstdio>

#include "player/ui/CMainWindow.h"

class CMainWindowTestAccess {
public:
    static void SetPlayState(CMainWindow* pWindow, int nState) { pWindow->m_nPlayState = nState; }
    static int StreamId(CMainWindow* pWindow, int nSlot) { return pWindow->m_nStreamIds[nSlot]; }
    static void StopLogins(CMainWindow* pWindow) { pWindow->StopLogins(); }
    // What a click on the stop button does.
    static int ClickStop(CMainWindow* pWindow) { return pWindow->OnEventStopBtnClick(); }
    static int Volume(CMainWindow* pWindow) { return pWindow->m_nVolume; }
    static int Mute(CMainWindow* pWindow) { return pWindow->m_bMute; }
    static int Duration(CMainWindow* pWindow) { return pWindow->m_nDuration; }
    static int Pos(CMainWindow* pWindow) { return pWindow->m_nPos; }
    static HELE SeekTip(CMainWindow* pWindow) { return pWindow->m_hSeekTip; }
    // What choosing a system-menu item does.
    static void SelectMenu(CMainWindow* pWindow, int nItemId) { pWindow->SelectMenu(nItemId); }
    static HELE PlayBtn(CMainWindow* pWindow) { return pWindow->m_hPlayBtn; }
    static HELE StopBtn(CMainWindow* pWindow) { return pWindow->m_hStopBtn; }
    static HELE MuteBtn(CMainWindow* pWindow) { return pWindow->m_hMuteBtn; }
    static HELE SpeedBtn(CMainWindow* pWindow) { return pWindow->m_hSpeedBtn; }
    static HELE PlaySlider(CMainWindow* pWindow) { return pWindow->m_hPlaySlider; }
    static HELE VolumeSlider(CMainWindow* pWindow) { return pWindow->m_hVolumeSlider; }
    static HELE TimeText(CMainWindow* pWindow) { return pWindow->m_hTimeText; }
    static HELE PlayInfo(CMainWindow* pWindow) { return pWindow->m_hPlayInfo; }
    static HELE PaneInfo(CMainWindow* pWindow) { return pWindow->m_hPaneInfo; }
    static HELE CameraBtn(CMainWindow* pWindow) { return pWindow->m_hFarCtrlBtn; }

    // The request's values as a login would find them, with an empty stream table.
    static void SetRequest(CMainWindow* pWindow, int nPlayType, int nUniType, const char* pAddr, const char* pConfID) {
        pWindow->m_nPlayType = nPlayType;
        pWindow->m_nUniType = nUniType;
        std::snprintf(pWindow->m_szAddr, sizeof(pWindow->m_szAddr), "%s", pAddr);
        std::snprintf(pWindow->m_szConfID, sizeof(pWindow->m_szConfID), "%s", pConfID);
        pWindow->m_nStreamCount = 0;
        pWindow->m_nCurLayout = 0;
        for (int i = 0; i < MAX_VIDEO_WND; ++i) {
            pWindow->m_bPresent[i] = 0;
            pWindow->m_nStreamOrder[i] = -1;
            pWindow->m_nStreamIds[i] = -1;
        }
    }
    static int MergeClass(CMainWindow* pWindow) { return pWindow->m_nMergeClass; }
    static HELE LayoutPic(CMainWindow* pWindow, int i) { return pWindow->m_hLayoutPic[i]; }
    static const UiRect& LayoutPicRect(CMainWindow* pWindow, int i) { return pWindow->m_rcLayoutPic[i]; }
    static const UiRect& FarCtrlBtnRect(CMainWindow* pWindow) { return pWindow->m_rcFarCtrlBtn; }
    static const UiRect& SysMBtnRect(CMainWindow* pWindow) { return pWindow->m_rcSysMBtn; }
};
