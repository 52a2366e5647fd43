// The main window's logins: the login thread behind the "Loading..." cover, the login that
// tells the user what plays, and the re-login loop after a failed login or a lost
// connection, once a second until it succeeds or a new request arrives.
#include "player/ui/CMainWindow.h"

#include "player/course/MediaFrameCallback.h"
#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/TextHelpers.h"
#include "player/ui/CCoverWind.h"
#include "player/ui/PlayNames.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The time between two re-login attempts and the least time the login cover shows.
constexpr int RETRY_MS = 1000;
// A course whose pictures are larger than the engine shows.
constexpr const char* PICTURE_TOO_LARGE = "视频画面过大，无法显示";
// How long a course notice stays in the play information, in milliseconds.
constexpr std::uint32_t COURSE_NOTICE_MS = 3000;

// The play information of a course that goes on at nPos seconds, where it was left.
void FormatResumeInfo(char (&szInfo)[256], int nPos) {
    char szTime[128];
    CMainWindow::FormatTime(nPos, szTime);
    std::snprintf(szInfo, sizeof(szInfo), "从上次的位置 %s 继续播放", szTime);
}

}  // namespace

int CMainWindow::LoginThread(void* pParam) {
    CFuncTracer tracer("LoginThread", 1);
    auto* pThis = static_cast<CMainWindow*>(pParam);
    if (!pThis) return 0;
    CCoverWind* pCover = CCoverWind::GetInstance();
    pCover->SetText("Loading...");
    pCover->Show(1, 150);
    pThis->SleepUnlessStopped(RETRY_MS);
    // A request that was replaced meanwhile is not logged in any more.
    if (!pThis->m_bStop) pThis->LoginServer();
    pCover->Show(0, 150);
    return 0;
}

int CMainWindow::LoginServer() {
    CFuncTracer tracer("CMainWindow::LoginServer", 1);
    m_nPlayState = 0;
    CManager* pManager = CManager::GetInstance();
    pManager->Release();
    ClearStreamTable();
    m_nPos = 0;
    // The request as it is now: the UI thread replaces it only under the lock.
    int nPlayType = 0, nUniType = 0, nCourseResumePos = 0;
    char szAddr[sizeof(m_szAddr)], szConfID[sizeof(m_szConfID)], szFileName[sizeof(m_szFileName)];
    {
        std::lock_guard lock(m_RequestLock);
        nPlayType = m_nPlayType;
        nUniType = m_nUniType;
        nCourseResumePos = m_nCourseResumePos;
        std::memcpy(szAddr, m_szAddr, sizeof(szAddr));
        std::memcpy(szConfID, m_szConfID, sizeof(szConfID));
        std::memcpy(szFileName, m_szFileName, sizeof(szFileName));
    }
    // The volume the user set reaches the new player from inside the start.
    const int nOk = pManager->StartPlay(nPlayType, szAddr, szConfID, szFileName, nUniType, 0) ? 1 : 0;
    if (!nOk) {
        // A server that fails is tried again (its login error starts the re-login); a course
        // that cannot play will not mend itself, so the user is told which one it is.
        if (nPlayType == 4 && !m_bStop) {
            char szInfo[256];
            FormatInfo(szInfo, "无法播放课程:", CourseOfPath(szFileName));
            SetPlayInfo(szInfo);
            // The pane would keep what was last drawn over it (the cover): it says so too.
            SetPaneInfo(szInfo);
        }
        return 0;
    }
    m_nPlayState = 1;
    if (nPlayType == 1) {
        XEle_ShowEle(m_hFarCtrlBtn, true);
        XEle_RedrawEle(m_hFarCtrlBtn);
    }

    char szInfo[256];
    if (nPlayType == 1 || nPlayType == 2) {
        if (nUniType == 1) SetPlayInfo("资源模式直播中...");
        else if (nUniType == 2) SetPlayInfo("电影模式直播中...");
        else if (nUniType == 4) SetPlayInfo("合成模式直播中...");
        XEle_EnableEle(m_hPlayBtn, false);
    } else if (nPlayType == 3) {
        char szFolder[256];
        FolderOfFile(szFileName, szFolder, sizeof(szFolder));
        FormatInfo(szInfo, "点播文件:", szFolder);
        SetPlayInfo(szInfo);
    } else if (nPlayType == 4) {
        // A course that goes on where it was left says so first (ResumeCourse, on the UI
        // thread, does the same, whichever of the two comes first).
        const int nResume = CResumeStore::ResumeAt(nCourseResumePos, pManager->GetTotalTime());
        if (nResume > 0) FormatResumeInfo(szInfo, nResume);
        else FormatInfo(szInfo, "播放文件:", CourseOfPath(szFileName));
        SetPlayInfo(szInfo);
    }
    return nOk;
}

void CMainWindow::OnLoginErrMsg(unsigned int nGeneration) {
    CFuncTracer tracer("CMainWindow::OnLoginErrMsg", 1);
    OnLoseSession(nGeneration);
}

void CMainWindow::OnDisconnect(unsigned int nGeneration) { OnLoseSession(nGeneration); }

bool CMainWindow::IsCurrentSession(unsigned int nGeneration) const {
    const unsigned int nCurrent = CManager::GetInstance()->GetGeneration();
    return nGeneration == nCurrent && static_cast<int>(nGeneration - m_nBaseGeneration) > 0 && !m_bStop;
}

void CMainWindow::OnLoseSession(unsigned int nGeneration) {
    // Only the newest session of the current request counts: one that a later start
    // replaced, one of an earlier request, or one the user stopped, is over already.
    if (!IsCurrentSession(nGeneration)) {
        CLog::Print(m_pLog, 1, "CMainWindow::OnLoseSession, Session %u Replaced, Ignored", nGeneration);
        return;
    }
    if (m_bReLoginRunning) return;
    // The student's place in an on-demand file, kept for the session that replaces this one;
    // a place kept from an earlier loss that the new session has not reached yet stays.
    if (m_nPlayType == 3 && m_nResumePos < 0) m_nResumePos = m_nPos;
    // Set here, before the thread runs, so that a second report cannot start a second loop.
    m_bReLoginRunning = 1;
    ResetPlayBar();
    SetPlayInfo("连接异常，自动重连中...");
    unsigned int nRequest = 0;
    {
        std::lock_guard lock(m_RequestLock);
        nRequest = m_nRequestSeq;
    }
    // The login thread that reported has nothing left but closing its cover; the earlier
    // re-login thread has ended its loop. Both are awaited on the session worker.
    m_SessionWorker.Post([this, nRequest] {
        JoinLogins();
        StartLogin(nRequest, true);
    });
}

void CMainWindow::OnCourseEvent(int nEvent, unsigned int nGeneration) {
    CFuncTracer tracer("CMainWindow::OnCourseEvent", 1);
    if (m_nPlayType != 4 || !IsCurrentSession(nGeneration)) return;
    if (nEvent == COURSE_ENDED) {
        m_nPlayState = 0;
        // Played to its end: the course starts from its start next time.
        m_nPos = m_nDuration;
        StopPlaying();
        return;
    }
    if (nEvent == COURSE_PICTURE_TOO_LARGE) {
        SetPlayInfo(PICTURE_TOO_LARGE);
        SetPaneInfo(PICTURE_TOO_LARGE);
        return;
    }
    if (nEvent != COURSE_CLIP_SKIPPED) return;
    SetPlayInfo("部分课程内容无法读取，已跳过...");
    m_bCourseNotice = true;
    m_dwCourseNoticeTick = m_TickSource();
}

void CMainWindow::ResumeCourse() {
    m_bCourseKept = true;
    const int nResume = CResumeStore::ResumeAt(m_nCourseResumePos, m_nDuration);
    m_nSavedPos = nResume;
    if (nResume == 0) return;
    CLog::Print(m_pLog, 1, "CMainWindow::ResumeCourse, Go On At %d", nResume);
    SeekTo(nResume);
    ShowPlayTime(m_nDuration, nResume);
    char szInfo[256];
    FormatResumeInfo(szInfo, nResume);
    SetPlayInfo(szInfo);
    m_bCourseNotice = true;
    m_dwCourseNoticeTick = m_TickSource();
}

void CMainWindow::SaveCoursePosition() {
    if (m_nPlayType != 4 || !m_bCourseKept) return;
    m_ResumeStore.SavePosition(m_szFileName, m_nPos, m_nDuration);
    m_nSavedPos = m_nPos;
}

void CMainWindow::EndCourseNotice() {
    if (!m_bCourseNotice || m_TickSource() - m_dwCourseNoticeTick < COURSE_NOTICE_MS) return;
    m_bCourseNotice = false;
    char szInfo[256];
    FormatInfo(szInfo, "播放文件:", CourseOfPath(m_szFileName));
    SetPlayInfo(szInfo);
}

int CMainWindow::ReLoginThread(void* pParam) {
    static_cast<CMainWindow*>(pParam)->ReLoginServer();
    return 1;
}

void CMainWindow::ReLoginServer() {
    CFuncTracer tracer("CMainWindow::ReLoginServer", 1);
    ClearStreamTable();
    while (!m_bStop) {
        const int nOk = LoginServer();
        DebugTrace("****ReLogin\n");
        if (nOk) break;
        SleepUnlessStopped(RETRY_MS);
    }
    m_bReLoginRunning = 0;
}

unsigned int CMainWindow::EndLogins(const std::function<void()>& changeRequest) {
    unsigned int nRequest = 0;
    {
        std::lock_guard lock(m_RequestLock);
        m_bStop = 1;
        // The loop ends with its current attempt; reports that come meanwhile are ignored.
        m_bReLoginRunning = 0;
        nRequest = ++m_nRequestSeq;
        if (changeRequest) changeRequest();
    }
    CManager::GetInstance()->CancelStart();
    return nRequest;
}

void CMainWindow::JoinLogins() {
    m_hLoginThread.join();
    m_hReLoginThread.join();
}

void CMainWindow::StartLogin(unsigned int nRequest, bool bReLogin) {
    std::lock_guard lock(m_RequestLock);
    // A later request or a stop of the user's replaced this one: its logins stay ended.
    if (nRequest != m_nRequestSeq) return;
    if (bReLogin) {
        if (!m_bStop) m_hReLoginThread.start([this] { ReLoginThread(this); });
        return;
    }
    m_bStop = 0;
    CManager::GetInstance()->AllowStart();
    m_hLoginThread.start([this] { LoginThread(this); });
}

void CMainWindow::StopLogins() {
    EndLogins();
    m_SessionWorker.Post([this] { JoinLogins(); });
    platform::toolkit::waitServingCalls([this] { return m_SessionWorker.IsIdle(); }, std::chrono::hours(24));
    // What those threads queued for the window is done before the next request changes it.
    platform::toolkit::waitServingCalls([] { return false; }, std::chrono::milliseconds(0));
    std::lock_guard lock(m_RequestLock);
    m_bReLoginRunning = 0;
    m_bStop = 0;
    CManager::GetInstance()->AllowStart();
}

void CMainWindow::ClearStreamTable() {
    // The UI thread and a login that is ending may both clear it.
    std::lock_guard lock(m_StreamLock);
    m_nStreamCount = 0;
    for (int i = 0; i < MAX_VIDEO_WND; ++i) {
        m_bPresent[i] = 0;
        m_nStreamOrder[i] = -1;
        m_nStreamIds[i] = -1;
    }
}

void CMainWindow::SleepUnlessStopped(int nMilliseconds) {
    for (int i = 0; i < nMilliseconds / 10 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
