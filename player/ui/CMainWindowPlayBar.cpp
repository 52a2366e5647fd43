// The main window's play bar: the play, stop and mute buttons with their image sets, the
// play and volume sliders, the time and play information texts, and how they follow the
// session.
#include "player/ui/CMainWindow.h"

#include "platform/messaging/MessageLoop.h"
#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CCoverWind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr XcColor PLAY_INFO_COLOR = 0x998877;
constexpr XcColor WHITE = 0xFFFFFF;
// The play slider's range: positions are ten-thousandths of the duration.
constexpr int PLAY_RANGE = 10000;
// A local course's place is saved each time it has moved this many seconds, so that a
// player that is killed keeps it roughly.
constexpr int SAVE_EVERY = 10;

// A button's images: normal, hover, pressed and disabled (null: not in the set).
struct ImageSet {
    const wchar_t* pPath[4];
};

constexpr ImageSet PLAY_SET{{L".//images/playbtn//play_normal.png", L".//images/playbtn//play_hover.png",
                             L".//images/playbtn//play_down.png", L".//images/playbtn//play_disabled.png"}};
constexpr ImageSet PAUSE_SET{{L".//images/playbtn//pause_normal.png", L".//images/playbtn//pause_hover.png",
                              L".//images/playbtn//pause_down.png", nullptr}};
constexpr ImageSet STOP_SET{{L".//images/playbtn//stop_normal.png", L".//images/playbtn//stop_hover.png",
                             L".//images/playbtn//stop_down.png", nullptr}};
constexpr ImageSet SOUND_ON_SET{{L".//images/playbtn//mute0_normal.png", L".//images/playbtn//mute0_hover.png",
                                 L".//images/playbtn//mute0_down.png", nullptr}};
constexpr ImageSet MUTED_SET{{L".//images/playbtn//mute_normal.png", L".//images/playbtn//mute_hover.png",
                              L".//images/playbtn//mute_down.png", nullptr}};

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

void CMainWindow::SetPaneInfo(const char* pInfo) {
    // Only a pane that stepped aside is put back: the layout places it otherwise.
    if (!m_hPaneInfo || (!pInfo && !m_bPaneInfoShown.exchange(false))) return;
    if (pInfo) m_bPaneInfoShown = true;
    wchar_t szInfo[256];
    if (!pInfo || !NarrowToWide(pInfo, szInfo, 256)) szInfo[0] = L'\0';
    XStatic_SetText(m_hPaneInfo, szInfo);
    XEle_SetTextColor(m_hPaneInfo, PLAY_INFO_COLOR);
    XEle_ShowEle(m_hPaneInfo, pInfo != nullptr);
    XEle_RedrawEle(m_hPaneInfo, true);
    for (HWINDOW hVideoWnd : m_hVideoWnd) XWnd_ShowWindow(hVideoWnd, pInfo ? XC_SW_HIDE : XC_SW_SHOW);
}

void CMainWindow::ResetPlayBar() {
    XEle_ShowEle(m_hFarCtrlBtn, false);
    XEle_RedrawEle(m_hFarCtrlBtn);
    XStatic_SetText(m_hTimeText, L"");
    XEle_ShowEle(m_hTimeText, false);
    XEle_RedrawEle(m_hTimeText);
    XEle_ShowEle(m_hPlaySlider, false);
    XEle_RedrawEle(m_hPlaySlider);
    XEle_ShowEle(m_hSeekTip, false);
    SetPlayInfo("");
    SetPaneInfo(nullptr);
    m_bPlayEnded = false;
    m_bCourseNotice = false;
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

void CMainWindow::SetMuteBtnImage(int bMute) { ApplyImageSet(m_hMuteBtn, bMute ? MUTED_SET : SOUND_ON_SET); }

void CMainWindow::SetPlayBarImages() {
    SetPlayBtnImage();
    ApplyImageSet(m_hStopBtn, STOP_SET);
    SetMuteBtnImage(0);
}

void CMainWindow::RegisterPlayBarHandlers() {
    for (HELE hEle : {m_hPlaySlider, m_hPlayBtn, m_hStopBtn, m_hMuteBtn, m_hVolumeSlider, m_hPlayInfo})
        XEle_SetUserData(hEle, this);
    const auto owner = [](HELE hEle) { return static_cast<CMainWindow*>(XEle_GetUserData(hEle)); };

    XEle_RegisterEvent(m_hPlaySlider, XE_SLIDER_CHANGE,
                       [owner](HELE hEle, HELE, int) { return owner(hEle)->OnPlaySliderBarChange(); });
    HELE hPlayThumb = XSliderBar_GetButton(m_hPlaySlider);
    XEle_SetUserData(hPlayThumb, this);
    XBtn_EnableCursorHand(hPlayThumb, true);
    XEle_RegisterMessage(hPlayThumb, XM_LBUTTONDOWN, [owner](HELE hEle, unsigned int, const XcPoint*) {
        return owner(hEle)->OnPlaySliderBarLButtonDown();
    });
    XEle_RegisterMessage(hPlayThumb, XM_LBUTTONUP, [owner](HELE hEle, unsigned int, const XcPoint*) {
        return owner(hEle)->OnPlaySliderBarLButtonUp();
    });

    XEle_RegisterEvent(m_hPlayBtn, XE_BNCLICK, [owner](HELE hEle, HELE, int) { return owner(hEle)->OnEventPlayBtnClick(); });
    XEle_RegisterEvent(m_hStopBtn, XE_BNCLICK, [owner](HELE hEle, HELE, int) { return owner(hEle)->OnEventStopBtnClick(); });
    XEle_RegisterEvent(m_hMuteBtn, XE_BNCLICK, [owner](HELE hEle, HELE, int) { return owner(hEle)->OnEventVolBtnClick(); });

    XEle_RegisterEvent(m_hVolumeSlider, XE_SLIDER_CHANGE,
                       [owner](HELE hEle, HELE, int iPos) { return owner(hEle)->OnVolSliderBarChange(iPos); });
    HELE hVolumeThumb = XSliderBar_GetButton(m_hVolumeSlider);
    XEle_SetUserData(hVolumeThumb, this);
    XEle_RegisterMessage(hVolumeThumb, XM_LBUTTONUP, [owner](HELE hEle, unsigned int, const XcPoint*) {
        return owner(hEle)->OnVolSliderBarLButtonUp();
    });

    XEle_RegisterMessage(m_hPlaySlider, XM_MOUSEMOVE, [owner](HELE hEle, unsigned int, const XcPoint* pPt) {
        return owner(hEle)->OnPlaySliderMouseMove(pPt->x);
    });
    XEle_RegisterEvent(m_hPlaySlider, XE_MOUSELEAVE,
                       [owner](HELE hEle, HELE, int) { return owner(hEle)->OnPlaySliderMouseLeave(); });

    XEle_RegisterEvent(m_hPlayInfo, XE_MOUSESTAY, [owner](HELE hEle, HELE, int) { return owner(hEle)->EventMouseStayPlayInfo(); });
    XEle_RegisterEvent(m_hPlayInfo, XE_MOUSELEAVE, [owner](HELE hEle, HELE, int) { return owner(hEle)->EventMouseLeavePlayInfo(); });
}

void CMainWindow::ShowPlayBar() {
    XEle_ShowEle(m_hPlaySlider, true);
    char szDuration[128];
    FormatTime(m_nDuration, szDuration);
    char szTime[2 * 128];
    std::snprintf(szTime, sizeof(szTime), "%s/%s", "00:00:00", szDuration);
    wchar_t szWide[256];
    if (!NarrowToWide(szTime, szWide, 256)) szWide[0] = L'\0';
    XStatic_SetText(m_hTimeText, szWide);
    XEle_RedrawEle(m_hTimeText, true);
    XEle_ShowEle(m_hTimeText, true);
    SetPauseBtnImage();
}

void CMainWindow::ShowPlayTime(int nDuration, int nPos) {
    if (m_nPlayType != 3 && m_nPlayType != 4) return;
    m_nPos = nPos;
    m_nDuration = nDuration;
    char szPos[128], szDuration[128], szTime[2 * 128];
    FormatTime(m_nPos, szPos);
    FormatTime(m_nDuration, szDuration);
    std::snprintf(szTime, sizeof(szTime), "%s/%s", szPos, szDuration);
    wchar_t szWide[256];
    if (!NarrowToWide(szTime, szWide, 256)) szWide[0] = L'\0';
    XStatic_SetText(m_hTimeText, szWide);
    XEle_RedrawEle(m_hTimeText, true);
    EndCourseNotice();
    if (m_bCourseKept && std::abs(m_nPos - m_nSavedPos) >= SAVE_EVERY) SaveCoursePosition();
    if (m_nDuration == 0) return;
    if (m_bSliderHeld) {
        DebugTrace("Play Bar Btn Down\n");
        return;
    }
    XSliderBar_SetPos(m_hPlaySlider, static_cast<int>(static_cast<long long>(m_nPos) * PLAY_RANGE / m_nDuration));
}

void CMainWindow::OnPlayStarted(int nDuration) {
    m_nDuration = nDuration;
    ShowPlayBar();
    m_bPlayEnded = false;
    const int nResumePos = m_nResumePos;
    m_nResumePos = -1;
    if (m_nPlayType == 4) ResumeCourse();
    if (m_nPlayType != 3 || nResumePos <= 0) return;
    CLog::Print(m_pLog, 1, "CMainWindow::OnPlayStarted, Go On At %d", nResumePos);
    m_SessionWorker.Post([nResumePos] { CManager::GetInstance()->Seek(nResumePos); });
    ShowPlayTime(m_nDuration, nResumePos);
}

void CMainWindow::OnPlayEnded(int nDuration, unsigned int nGeneration) {
    CFuncTracer tracer("CMainWindow::OnPlayEnded", 1);
    if (m_nPlayType != 3 || !IsCurrentSession(nGeneration)) return;
    // The end as a paused file looks: the play set, the last picture put back when exposed.
    m_bPlayEnded = true;
    m_nPlayState = 2;
    SetPlayBtnImage();
    ShowPlayTime(nDuration, nDuration);
}

void CMainWindow::OnPlaySliderReleased() {
    int nSeconds = static_cast<int>(static_cast<long long>(XSliderBar_GetPos(m_hPlaySlider)) * m_nDuration / PLAY_RANGE);
    // The far right end starts the file again rather than seeking past its last frame.
    if (nSeconds == m_nDuration) nSeconds = 0;
    SeekTo(nSeconds);
}

void CMainWindow::SeekTo(int nSeconds) {
    m_bPlayEnded = false;
    m_SessionWorker.Post([nSeconds] { CManager::GetInstance()->Seek(nSeconds); });
    m_nPlayState = 1;
    SetPauseBtnImage();
    m_bSliderHeld = 0;
    CCoverWind::GetInstance()->StartThread([this] { ShowCoverWindThread(this); });
}

void CMainWindow::SeekBy(int nSeconds) {
    // Only where the play slider is there to seek with, and not while its thumb is held.
    if ((m_nPlayType != 3 && m_nPlayType != 4) || m_nDuration <= 0 || m_bSliderHeld ||
        !platform::toolkit::elementShown(m_hPlaySlider))
        return;
    // Forward stops short of the end, which would start the file again.
    const int nTarget = std::clamp(m_nPos + nSeconds, 0, std::max(0, m_nDuration - 1));
    m_nPos = nTarget;
    XSliderBar_SetPos(m_hPlaySlider, static_cast<int>(static_cast<long long>(nTarget) * PLAY_RANGE / m_nDuration));
    SeekTo(nTarget);
}

int CMainWindow::OnPlaySliderMouseMove(int nX) {
    XcRect rcSlider{}, rcThumb{};
    if (m_nDuration <= 0 || !XEle_GetRect(m_hPlaySlider, &rcSlider) ||
        !XEle_GetRect(XSliderBar_GetButton(m_hPlaySlider), &rcThumb))
        return 0;
    // The time a click here seeks to: the thumb centred on the pointer.
    const int nThumb = rcThumb.right - rcThumb.left;
    const int nSpan = std::max(1, rcSlider.right - rcSlider.left - nThumb);
    const long long nPos = std::clamp<long long>(
        std::llround((nX - nThumb / 2.0) * PLAY_RANGE / nSpan), 0, PLAY_RANGE);
    char szTime[128];
    FormatTime(static_cast<int>(nPos * m_nDuration / PLAY_RANGE), szTime);
    wchar_t szWide[128];
    if (!NarrowToWide(szTime, szWide, 128)) szWide[0] = L'\0';

    // Above the slider, centred on the pointer, inside the window; in window coordinates.
    XcRect rcTip{};
    XEle_GetRect(m_hSeekTip, &rcTip);
    const int nTipWidth = rcTip.right - rcTip.left, nTipHeight = rcTip.bottom - rcTip.top;
    XcRect rcWindow{};
    XWnd_GetWindowRect(m_hWindow, &rcWindow);
    const int nLeft = XWnd_GetClientLeft(m_hWindow) + rcSlider.left + nX - nTipWidth / 2;
    const int x = std::clamp(nLeft, 0, std::max(0, rcWindow.right - rcWindow.left - nTipWidth));
    const int y = XWnd_GetCaptionHeight(m_hWindow) + rcSlider.top - nTipHeight - 2;
    const XcRect rcNew{x, y, x + nTipWidth, y + nTipHeight};
    XEle_SetRect(m_hSeekTip, &rcNew);
    XStatic_SetText(m_hSeekTip, szWide);
    XEle_ShowEle(m_hSeekTip, true);
    XEle_RedrawEle(m_hSeekTip);
    return 0;
}

int CMainWindow::OnPlaySliderMouseLeave() {
    XEle_ShowEle(m_hSeekTip, false);
    return 0;
}

int CMainWindow::OnPlaySliderBarChange() {
    CFuncTracer tracer("CMainWindow::OnPlaySliderBarChange", 1);
    return 0;
}

int CMainWindow::OnPlaySliderBarLButtonDown() {
    CFuncTracer tracer("CMainWindow::OnPlaySliderBarLButtonDown", 1);
    m_bSliderHeld = 1;
    return 0;
}

// Untraced, unlike the other handlers: the seek runs on the main window's button release.
int CMainWindow::OnPlaySliderBarLButtonUp() { return 0; }

// A refused pause or resume: the play state it left, 1 playing or 2 paused, shown again.
void CMainWindow::OnPauseRefused(int nPlayState) {
    if (m_nPlayType != 3 && m_nPlayType != 4) return;
    m_nPlayState = nPlayState;
    if (nPlayState == 1) SetPauseBtnImage();
    else SetPlayBtnImage();
}

int CMainWindow::OnEventPlayBtnClick() {
    CFuncTracer tracer("CMainWindow::OnEventPlayBtnClick", 1);
    if (m_nPlayType != 3 && m_nPlayType != 4) return 0;
    // The request goes out on the session worker and the button shows the new state at once;
    // a pause or resume the session refuses (nothing open, the server said no) is posted back
    // and the button returns to what still goes on.
    const platform::WindowHandle hMainWnd = XWnd_GetHWnd(m_hWindow);
    if (m_bPlayEnded) {
        // Played to its end: the file starts again from its start.
        m_bPlayEnded = false;
        m_SessionWorker.Post([] { CManager::GetInstance()->Seek(0); });
        SetPauseBtnImage();
        m_nPlayState = 1;
        ShowPlayTime(m_nDuration, 0);
    } else if (m_nPlayState == 1) {
        m_SessionWorker.Post([hMainWnd] {
            if (!CManager::GetInstance()->Pause())
                platform::MessageLoop::instance().post(hMainWnd, WM_PLAYER_PAUSE_REFUSED, 1, 0);
        });
        SetPlayBtnImage();
        m_nPlayState = 2;
    } else {
        m_SessionWorker.Post([hMainWnd] {
            if (!CManager::GetInstance()->Resume())
                platform::MessageLoop::instance().post(hMainWnd, WM_PLAYER_PAUSE_REFUSED, 2, 0);
        });
        SetPauseBtnImage();
        m_nPlayState = 1;
    }
    return 1;
}

int CMainWindow::OnEventStopBtnClick() {
    CFuncTracer tracer("CMainWindow::OnEventStopBtnClick", 1);
    StopPlaying();
    return 0;
}

void CMainWindow::StopPlaying() {
    SaveCoursePosition();
    m_bCourseKept = false;
    // The logins end at once (a login under way gives up its connect or its answer) and
    // nothing logs in again until the next request. The stop request, the release and the
    // joins run on the session worker, while the window shows the idle look at once.
    EndLogins();
    // What the user stopped is not taken up again by a later login.
    m_nResumePos = -1;
    m_SessionWorker.Post([this] {
        JoinLogins();
        CManager* pManager = CManager::GetInstance();
        pManager->Stop();
        // The stopped session is over: its receive thread's report of the closed connection
        // must not log in again.
        m_nBaseGeneration = pManager->GetGeneration();
    });
    ResetPlayBar();
    XWnd_RedrawWnd(m_hWindow);
    for (HWINDOW hVideoWnd : m_hVideoWnd) XWnd_RedrawWnd(hVideoWnd);
}

int CMainWindow::OnEventVolBtnClick() {
    CFuncTracer tracer("CMainWindow::OnEventVolBtnClick", 1);
    m_bMute = !m_bMute;
    SetMuteBtnImage(m_bMute);
    XSliderBar_SetPos(m_hVolumeSlider, m_bMute ? 0 : m_nVolume);
    CManager::GetInstance()->SetVolume(m_bMute ? 0 : m_nVolume % 101);
    return 0;
}

int CMainWindow::OnVolSliderBarChange(int nPos) {
    CFuncTracer tracer("CMainWindow::OnVolSliderBarChange", 1);
    CManager::GetInstance()->SetVolume(nPos % 101);
    return 0;
}

int CMainWindow::OnVolSliderBarLButtonUp() {
    CFuncTracer tracer("CMainWindow::OnVolSliderBarLButtonUp", 1);
    StoreVolume(XSliderBar_GetPos(m_hVolumeSlider));
    return 0;
}

void CMainWindow::StoreVolume(int nVolume) {
    m_nVolume = nVolume;
    if (m_bMute) {
        m_bMute = 0;
        SetMuteBtnImage(0);
    }
    XSliderBar_SetPos(m_hVolumeSlider, m_nVolume);
    CManager::GetInstance()->SetVolume(m_nVolume);
}

int CMainWindow::EventMouseStayPlayInfo() {
    CFuncTracer tracer("CMainWindow::EventMouseStayPlayInfo", 1);
    XEle_SetTextColor(m_hPlayInfo, WHITE);
    XEle_RedrawEle(m_hPlayInfo);
    return 1;
}

int CMainWindow::EventMouseLeavePlayInfo() {
    CFuncTracer tracer("CMainWindow::EventMouseLeavePlayInfo", 1);
    XEle_SetTextColor(m_hPlayInfo, PLAY_INFO_COLOR);
    XEle_RedrawEle(m_hPlayInfo);
    return 1;
}
