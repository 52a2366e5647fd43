// The main window's play requests: the request of the start-up or of a hand-off replaces
// whatever plays and is logged in on a thread of its own; a local course is named by its
// marker file.
#include "player/ui/CMainWindow.h"

#include "player/session/CManager.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/ui/CMsgBoxList.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies a text into a field, cut to fit; a null text leaves the field empty.
template <std::size_t N>
void CopyField(char (&szField)[N], const char* pText) {
    std::snprintf(szField, N, "%s", pText ? pText : "");
}

}  // namespace

int CMainWindow::Start(int nPlayType, const char* pAddr, const char* pConfID, const char* pFileName, int nUniType) {
    CLog::Print(m_pLog, 1, "Enter CMainWindow::Start");
    platform::toolkit::bringToFront(m_hWindow);
    CLog::Print(m_pLog, 1, "CMainWindow::Start, Param is %d, %s, %s, %s, %d", nPlayType, pAddr ? pAddr : "",
                pConfID ? pConfID : "", pFileName ? pFileName : "", nUniType);
    // A new request cancels the message boxes that are open (the exit confirmation too).
    CMsgBoxList::GetInstance()->CloseAndDelAll();
    // The local course that plays keeps its place; the next one goes on where it was left.
    SaveCoursePosition();
    m_bCourseKept = false;
    const int nCourseResumePos = nPlayType == 4 && pFileName ? m_ResumeStore.GetPosition(pFileName) : 0;
    m_nPos = 0;
    // A new request starts its file at its start, whatever the last one had reached.
    m_nResumePos = -1;
    // One login at a time: the one of the request replaced, or its re-login loop, is told to
    // end now and gives up a connect or an answer it waits for; the session worker waits for
    // it, releases the session and starts the new login, while the window goes on.
    const unsigned int nRequest = EndLogins([&] {
        CopyField(m_szAddr, pAddr);
        CopyField(m_szConfID, pConfID);
        CopyField(m_szFileName, pFileName);
        m_nPlayType = nPlayType;
        m_nUniType = (nPlayType == 3 || nPlayType == 4) ? 0 : nUniType;
        m_nCourseResumePos = nCourseResumePos;
    });

    m_nDuration = 0;
    ClearStreamTable();
    ResetPlayBar();
    ResetSpeed(nPlayType);
    m_SessionWorker.Post([this, nRequest] {
        JoinLogins();
        CManager* pManager = CManager::GetInstance();
        pManager->Release();
        m_nBaseGeneration = pManager->GetGeneration();
        StartLogin(nRequest, false);
    });
    CLog::Print(m_pLog, 1, "Eixt CMainWindow::Start");
    return 1;
}

int CMainWindow::StartLocalPlay(const char* pFilePath) {
    CFuncTracer tracer("CMainWindow::StartLocalPlay", 1);
    if (!pFilePath || !std::strstr(pFilePath, ".strg")) return 0;
    char szPath[260];
    // A path cut to fit would name another folder.
    if (std::strlen(pFilePath) >= sizeof(szPath)) {
        CLog::Print(m_pLog, 1, "CMainWindow::StartLocalPlay, Path Too Long");
        return 0;
    }
    CopyField(szPath, pFilePath);
    // The course folder: the path without the marker file's name, with '/' separators.
    bool bFound = false;
    for (int i = static_cast<int>(std::strlen(szPath)) - 1; i >= 1; --i) {
        if (!bFound && (szPath[i] == '\\' || szPath[i] == '/')) {
            szPath[i] = '\0';
            bFound = true;
        } else if (bFound && szPath[i] == '\\') {
            szPath[i] = '/';
        }
    }
    if (bFound) Start(4, "", "", szPath[0] == '"' ? szPath + 1 : szPath, 0);
    return 1;
}
