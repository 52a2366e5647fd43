// The session controller's life and sessions: construction, starting live, on-demand and
// local sessions, the heartbeat and control receive threads, pause, resume, seek, volume,
// stop, release and destruction.
#include "player/session/CManager.h"

#include "engine/Ombrix.h"
#include "platform/system/Clock.h"
#include "player/course/MediaFrameCallback.h"
#include "player/course/MediaReader.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"
#include "player/shell/TextHelpers.h"

#include <sys/socket.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kLivePort = 30002;
constexpr int kVodPort = 30003;
constexpr int kHeartSteps = 100;
constexpr std::chrono::milliseconds kHeartStep{30};
constexpr std::chrono::milliseconds kHeartRetry{10};
constexpr std::chrono::milliseconds kRecvRetry{10};
// The control connection's receive timeout: a receive thread blocked on an open connection
// has returned by then.
constexpr std::chrono::milliseconds kRecvMsgJoinLimit{5000};
// How long the program's end waits for the answer to the stop request: a server that does
// not answer at once must not hold the closing program.
constexpr std::chrono::milliseconds kClosingAnswerLimit{200};
constexpr int kStopCode = 34104;

std::function<void()> g_SessionWaitHook;

// Copies a request text into a field, cut to the field's size.
template <std::size_t N>
void CopyText(char (&szField)[N], const char* pText) {
    if (!pText) return;
    std::strncpy(szField, pText, N - 1);
    szField[N - 1] = '\0';
}

}  // namespace

CManager* CManager::s_pInstance = nullptr;

CManager* CManager::GetInstance() {
    if (!s_pInstance) s_pInstance = new CManager();
    return s_pInstance;
}

void CManager::ReleaseInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CManager::SetSessionWaitHook(std::function<void()> hook) { g_SessionWaitHook = std::move(hook); }

CManager::CManager() {
    m_CtrlSocket.m_bThrowOnSendTimeout = 1;
    m_CtrlSocket.m_bThrowOnRecvTimeout = 0;
    m_pLog = CLog::GetInstance();
    InitSocket();
    MediaLibraryInit();
    CLog::Print(m_pLog, 1, "before Omx_SysInit()");
    Omx_SysInit();
    CLog::Print(m_pLog, 1, "Atfer Omx_SysInit()");
}

bool CManager::InitSocket() {
    CFuncTracer tracer("CManager::InitSocket", 1);
    return true;
}

CManager::~CManager() {
    m_bClosing = true;
    CancelStart();
    m_nRecvError = 1;
    // Wakes the UDP receive thread; the sockets close once it has ended.
    m_UdpSocket[0].Shutdown();
    m_UdpSocket[1].Shutdown();
    Release();
    m_hRecvDataThread.join();
    m_UdpSocket[0].Close();
    m_UdpSocket[1].Close();
    m_CtrlSocket.Shutdown();
    m_hRecvMsgThread.join();
    m_CtrlSocket.Close();
    std::lock_guard playerLock(m_PlayerLock);
    if (m_hPlayer) {
        Omx_UnInit(m_hPlayer);
        m_hPlayer = nullptr;
    }
}

void CManager::CancelStart() {
    std::lock_guard lock(m_CtrlLock);
    m_nCancel = 1;
    // Wakes a connect or a receive of the start under way.
    if (m_bStarting) m_CtrlSocket.Shutdown();
}

void CManager::AllowStart() { m_nCancel = 0; }

void CManager::CloseCtrlSocket() {
    std::lock_guard lock(m_CtrlLock);
    m_CtrlSocket.Close();
}

std::unique_lock<platform::RecursiveLock> CManager::LockSession() {
    std::unique_lock<platform::RecursiveLock> lock(m_SessionLock, std::defer_lock);
    // Only the UI thread, which installs the hook, reads it.
    if (platform::MessageLoop::instance().onUiThread() && g_SessionWaitHook) {
        while (!lock.try_lock()) g_SessionWaitHook();
    } else {
        lock.lock();
    }
    return lock;
}

void CManager::SetVideoHwnd(int nIndex, platform::WindowHandle hWnd) {
    CFuncTracer tracer("CManager::SetVideoHwnd", 1);
    if (nIndex != 0) return;
    std::lock_guard lock(m_PlayerLock);
    m_hVideoWnd = hWnd;
    if (m_hPlayer) Omx_SetShowRect(m_hPlayer, m_hVideoWnd, 0, 0, 0, 0);
}

void CManager::ReShowVideo() {
    CFuncTracer tracer("CManager::ReShowVideo", 1);
    std::lock_guard lock(m_PlayerLock);
    if (m_hPlayer) Omx_ReShowVideo(m_hPlayer);
}

bool CManager::CopyPicture(std::vector<std::uint8_t>* pPicture, int* pWidth, int* pHeight) {
    if (!pPicture || !pWidth || !pHeight) return false;
    std::lock_guard lock(m_PlayerLock);
    if (!m_hPlayer) return false;
    int32_t iLen = 0, nWidth = 0, nHeight = 0;
    const uint8_t* pData = Omx_GetYUVData(m_hPlayer, &iLen, &nWidth, &nHeight);
    if (!pData || iLen <= 0) return false;
    pPicture->assign(pData, pData + iLen);
    *pWidth = nWidth;
    *pHeight = nHeight;
    return true;
}

void CManager::SetVolume(int nVolume) {
    if (nVolume < 0) nVolume = 0;
    if (nVolume > 100) nVolume = 100;
    std::lock_guard lock(m_PlayerLock);
    m_nVolume = nVolume;
    if (m_hPlayer) Omx_SetVolume(m_hPlayer, nVolume);
}

bool CManager::GetPlayStats(OmxStats& engine, RtpCounts& network) {
    network = RtpCounts{};
    for (const CRtpFrameAssembler& assembler : m_Assembler) {
        const RtpCounts counts = assembler.GetCounts();
        network.nPackets += counts.nPackets;
        network.nLost += counts.nLost;
        network.nBroken += counts.nBroken;
        network.nBytes += counts.nBytes;
    }
    std::lock_guard lock(m_PlayerLock);
    if (!m_hPlayer) return false;
    engine.size = sizeof(engine);
    if (!Omx_GetStats(m_hPlayer, &engine)) return false;
    engine.picturesDropped += m_nFramesRefused.load();
    return true;
}

bool CManager::StartPlay(int nPlayType, const char* pAddr, const char* pConfID, const char* pFileName, int nUniType,
                         int nStartPos) {
    auto lock = LockSession();
    if (m_nCancel) {
        CLog::Print(m_pLog, 1, "CManager::StartPlay, Start Cancelled");
        return false;
    }
    // A session still running would keep feeding the player that is replaced below.
    if (m_nPlayType != 0) Release();
    m_bConnect = 0;
    CLog::Print(m_pLog, 1, "Enter CManager::StartPlay, PlayType:%d,Addr:%s, ConfID:%s, FileName:%s", nPlayType,
                pAddr ? pAddr : "", pConfID ? pConfID : "", pFileName ? pFileName : "");
    {
        std::lock_guard ctrlLock(m_CtrlLock);
        m_bStarting = true;
    }
    // A control receive thread that outlived its release leaves now, before the control
    // socket is made anew: it sees the new number, and the shutdown ends its receive.
    ++m_nGeneration;
    if (m_hRecvMsgThread.joinable()) {
        m_CtrlSocket.Shutdown();
        if (!m_hRecvMsgThread.joinFor(kRecvMsgJoinLimit))
            CLog::Print(m_pLog, 1, "CManager::StartPlay, RecvMsgThread Of The Last Session Still Runs");
    }
    CloseCtrlSocket();
    m_nStop = 0;
    m_Assembler[0].Reset();
    m_Assembler[1].Reset();
    m_VideoDelay.Reset();
    m_nFramesRefused = 0;
    m_nStreamSeen = 0;
    m_bPictureTooLarge = false;
    m_nVodPaused = 0;
    m_nVodEnded = 0;
    {
        std::lock_guard playerLock(m_PlayerLock);
        if (m_hPlayer) {
            DebugTrace("****** Omx_UnInit %d \n", 0);
            Omx_UnInit(m_hPlayer);
            m_hPlayer = nullptr;
        }
        m_hPlayer = Omx_Init();
        if (!m_hPlayer) CLog::Print(m_pLog, 1, "CManager::StartPlay, Omx_Init Error");
        Omx_SetShowRect(m_hPlayer, m_hVideoWnd, 0, 0, 0, 0);
        // What the user set is what plays, from the first frame on.
        if (m_hPlayer && m_nVolume >= 0) Omx_SetVolume(m_hPlayer, m_nVolume);
    }
    CopyText(m_szAddr, pAddr);
    CopyText(m_szConfID, pConfID);
    CopyText(m_szFileName, pFileName);
    m_nPlayType = nPlayType;
    m_nUniType = nUniType;
    m_nStopAck = 0;

    bool bResult = true;
    if (nPlayType == 1 || nPlayType == 2 || nPlayType == 3) {
        m_nServerCtrlPort = nPlayType == 3 ? kVodPort : kLivePort;
        const int nPortBase = m_nPortBase;
        m_nPortBase = (nPortBase + 1) % 2;
        if (InitUDP(nPortBase) == 0) {
            CLog::Print(m_pLog, 1, "CManager::StartPlay, InitUDP Error");
            FailStart();
            bResult = false;
        } else {
            bResult = nPlayType == 3 ? StartVod(nStartPos) : StartLive();
        }
    } else if (nPlayType == 4) {
        // A course that cannot play is a failed start, so the window can say so.
        bResult = StartLocalPlay();
    }
    {
        std::lock_guard ctrlLock(m_CtrlLock);
        m_bStarting = false;
    }
    CLog::Print(m_pLog, 1, "Exit CManager::StartPlay");
    return bResult;
}

void CManager::FailStart() {
    platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_LOGIN_ERROR, static_cast<std::uintptr_t>(m_nPlayType),
                                           static_cast<std::intptr_t>(m_nGeneration.load()));
    m_bConnect = 0;
    CloseCtrlSocket();
}

bool CManager::StartLive() {
    CLog::Print(m_pLog, 1, "Enter CManager::StartLive");
    m_nStreamSeen = 0;
    bool bOk = false;
    if (!ConnectServer(m_szAddr, static_cast<int>(m_nServerCtrlPort))) {
        CLog::Print(m_pLog, 1, "Connect Server IP:%s Port:%d Error", m_szAddr, static_cast<int>(m_nServerCtrlPort));
    } else if (!LoginServer(m_nPlayType)) {
        CLog::Print(m_pLog, 1, "Login Server IP:%s Port:%d Error", m_szAddr, static_cast<int>(m_nServerCtrlPort));
    } else if (!GetConfParam()) {
        CLog::Print(m_pLog, 1, "Get ConfParam CongID:%s Error", m_szConfID);
    } else if (!GetLiveServerDataPort()) {
        CLog::Print(m_pLog, 1, "Get Server Data Port Error");
    } else {
        SendUserData();
        if (!StartLivePlay(1)) CLog::Print(m_pLog, 1, "StartPlay Error");
        else bOk = true;
    }
    if (bOk) {
        StartSessionThreads();
    } else {
        FailStart();
    }
    CLog::Print(m_pLog, 1, "Exit CManager::StartLive");
    return bOk;
}

bool CManager::StartVod(int nStartPos) {
    CLog::Print(m_pLog, 1, "Enter CManager::StartVod");
    m_nStreamSeen = 0;
    m_nStopAck = 1;
    bool bOk = false;
    if (!ConnectServer(m_szAddr, static_cast<int>(m_nServerCtrlPort))) {
        CLog::Print(m_pLog, 1, "Connect Server IP:%s Port:%d Error", m_szAddr, static_cast<int>(m_nServerCtrlPort));
    } else if (!LoginServer(3)) {
        CLog::Print(m_pLog, 1, "Login Server IP:%s Port:%d Error", m_szAddr, static_cast<int>(m_nServerCtrlPort));
    } else if (!SendVodFile(m_szFileName)) {
        CLog::Print(m_pLog, 1, "Send Vod File :%s Error", m_szFileName);
    } else if (!GetServerDataPort()) {
        CLog::Print(m_pLog, 1, "Get Server Data Port Error");
    } else {
        SendUserData();
        bOk = StartVodPlay();
        if (nStartPos > 0) {
            SendVodOper(2, 0);
            SendVodOper(3, nStartPos);
            SendVodOper(1, 0);
        }
        if (!bOk) CLog::Print(m_pLog, 1, "StartPlay Error");
    }
    if (bOk) {
        StartSessionThreads();
        platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_PLAY_STARTED, 1, m_nTotalTime);
    } else {
        FailStart();
    }
    CLog::Print(m_pLog, 1, "Exit CManager::StartVod");
    return bOk;
}

bool CManager::StartLocalPlay() {
    CLog::Print(m_pLog, 1, "Enter CManager::StartLocalPlay");
    int nTotalTime = 0;
    const bool bDescribed = GetCourseInfo(nTotalTime);
    m_nTotalTime = bDescribed ? nTotalTime : 0;
    if (!bDescribed) {
        CLog::Print(m_pLog, 1, "Exit CManager::StartLocalPlay, GetCourseInfo Error");
        return false;
    }
    if (m_nCourseStreamCount > 0) {
        m_Mp4Reader.Init();
        m_Mp4Reader.SetCallback(LocalFrameCallback);
        m_Mp4Reader.SetEventCallback(LocalEventCallback);
        m_Mp4Reader.SetHeldSoundCallback(LocalHeldSoundCallback);
        ApplySpeed();
        m_Mp4Reader.SetMp4Info(m_szFileName, 0, m_nCourseFileCount);
        int nSampleRate = 0, nWidth = 0, nHeight = 0;
        if (!m_Mp4Reader.Open(nSampleRate, nWidth, nHeight)) {
            CLog::Print(m_pLog, 1, "Exit CManager::StartLocalPlay, Open Error");
            return false;
        }
    }
    // The play bar comes once the course is known to play.
    platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_PLAY_STARTED, 1, m_nTotalTime);
    if (m_nCourseStreamCount > 0) {
        m_StreamInfo.nStrmId = 0;
        m_StreamInfo.nIndex = 0;
        m_Mp4Reader.Start();
    }
    CLog::Print(m_pLog, 1, "Exit CManager::StartLocalPlay");
    return true;
}

int CManager::HeartMsgThread(void* lParam) {
    auto* pManager = static_cast<CManager*>(lParam);
    CLog::Print(pManager->m_pLog, 1, "Enter CManager::HeartMsgThread");
    pManager->LoopSendHeart();
    CLog::Print(pManager->m_pLog, 1, "EXIT CManager::HeartMsgThread");
    return 1;
}

void CManager::LoopSendHeart() {
    CLog::Print(m_pLog, 1, "Enter CManager::LoopSendHeart");
    while (m_nStop == 0) {
        if (!SendHeartMsg()) {
            std::this_thread::sleep_for(kHeartRetry);
            continue;
        }
        for (int i = 0; i < kHeartSteps && m_nStop == 0; ++i) std::this_thread::sleep_for(kHeartStep);
    }
    CLog::Print(m_pLog, 1, "Exit CManager::LoopSendHeart");
}

void CManager::StartSessionThreads() {
    m_hHeartThread.start([this] { HeartMsgThread(this); });
    const unsigned int nGeneration = m_nGeneration;
    m_hRecvMsgThread.start([this, nGeneration] {
        CLog::Print(m_pLog, 1, "Enter CManager::LoopRecvMsgThread");
        LoopRecvMsg(nGeneration);
        CLog::Print(m_pLog, 1, "Exit CManager::LoopRecvMsgThread");
    });
}

void CManager::LoopRecvMsg(unsigned int nGeneration) {
    CFuncTracer tracer("CManager::LoopRecvMsg", 1);
    char szBuf[MSG_BUF_LEN];
    for (;;) {
        // Once another session began, its flags and socket are not this thread's.
        if (m_nGeneration != nGeneration) return;
        if (m_nStop == 1 && m_nStopAck == 1) return;
        std::memset(szBuf, 0, sizeof(szBuf));
        bool bDropped = false;
        if (!RecvMsg(szBuf, sizeof(szBuf), &bDropped)) {
            // An answer too long to take was read off and logged; the connection is in step.
            if (bDropped) continue;
            if (m_nGeneration != nGeneration) return;
            if (m_bConnect == 1) {
                platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_DISCONNECT, 0,
                                                       static_cast<std::intptr_t>(nGeneration));
                // Every further receive fails at once; the descriptor itself is closed by
                // the release, after this thread ended.
                m_CtrlSocket.Shutdown();
            }
            m_nStop = 1;
            std::this_thread::sleep_for(kRecvRetry);
        }
        int nMsgCode = 0, nReturnCode = 0;
        tinyxml2::XMLElement* pMsgBody = nullptr;
        ParseResponseHead(szBuf, nMsgCode, nReturnCode, pMsgBody);
        if ((m_nPlayType == 1 || m_nPlayType == 2) && m_nStop == 1 && nMsgCode == kStopCode &&
            m_nGeneration == nGeneration)
            m_nStopAck = 1;
    }
}

bool CManager::Pause() {
    auto lock = LockSession();
    CLog::Print(m_pLog, 1, "Enter CManager::Pause");
    bool bResult = true;
    if (m_nPlayType == 3) {
        bResult = SendVodOper(2, 0);
        m_nVodPaused = 1;
    } else if (m_nPlayType == 4) bResult = m_Mp4Reader.Pause();
    CLog::Print(m_pLog, 1, "Exit CManager::Pause");
    return bResult;
}

bool CManager::Resume() {
    auto lock = LockSession();
    if (m_nPlayType == 3) {
        m_nVodPaused = 0;
        return SendVodOper(1, 0);
    }
    if (m_nPlayType == 4) return m_Mp4Reader.Resume();
    return true;
}

bool CManager::Seek(int nSeekTime) {
    auto lock = LockSession();
    CLog::Print(m_pLog, 1, "Enter CManager::Seek");
    bool bResult = true;
    if (m_nPlayType == 3) {
        bResult = SendVodOper(3, nSeekTime);
        m_nPlayTime = nSeekTime;
        m_nSeekPending = 1;
        // The stream goes on from there, to end again.
        m_nVodEnded = 0;
    } else if (m_nPlayType == 4) {
        bResult = m_Mp4Reader.Seek(nSeekTime);
    }
    CLog::Print(m_pLog, 1, "Exit CManager::Seek");
    return bResult;
}

bool CManager::SetSpeed(int nPercent) {
    if (nPercent < 50 || nPercent > 200) return false;
    auto lock = LockSession();
    m_nSpeed = nPercent;
    if (m_nPlayType == 4) ApplySpeed();
    return true;
}

// A course plays at the chosen speed: its clock, and its sound stretched to match.
void CManager::ApplySpeed() {
    m_Mp4Reader.SetSpeed(m_nSpeed);
    if (m_hPlayer) Omx_SetAudioTempo(m_hPlayer, m_nSpeed);
}

bool CManager::Stop() {
    auto lock = LockSession();
    CLog::Print(m_pLog, 1, "Enter CManager::Stop");
    if (m_nPlayType == 4) m_Mp4Reader.Stop();
    if (m_nPlayType == 1 || m_nPlayType == 2) StartLivePlay(0);
    // The connection ends on purpose: the receive thread, woken below, must not take its end
    // for a lost connection and report it.
    m_nStop = 1;
    m_bConnect = 0;
    // The answer to the stop request can no longer be read: the receive thread ends at its
    // next pass instead of waiting for it.
    m_nStopAck = 1;
    // Ends the connection for both directions at once, as closing it would: a receive thread
    // blocked on it wakes, and the answer to the stop request is no longer read. The
    // descriptor itself is closed by the release, once that thread has ended.
    m_CtrlSocket.Shutdown();
    Release();
    return true;
}

void CManager::Release() {
    auto lock = LockSession();
    CFuncTracer tracer("CManager::Release", 1);
    m_nPlayTime = 0;
    m_nSeekPending = 0;
    if (m_nPlayType == 1 || m_nPlayType == 2) {
        // A stop request that did not go out (the connection is lost) is never answered:
        // the receive thread then ends at its next pass instead of at the wait's limit.
        if (!StartLivePlay(0)) m_nStopAck = 1;
    } else if (m_nPlayType == 4) {
        m_Mp4Reader.Stop();
    }
    m_nStop = 1;
    m_szSessionId[0] = '\0';
    m_szConfID[0] = '\0';
    m_szFileName[0] = '\0';
    m_nAudioSampleRate = 0;
    m_nServerPort[0] = 0;
    m_nServerPort[1] = 0;
    m_szAddr[0] = '\0';
    m_nServerCtrlPort = 0;

    CLog::Print(m_pLog, 1, "Wait For HeartThread");
    m_hHeartThread.join();
    UnInitUDP();
    m_hRecvDataThread.join();
    if (m_UdpSocket[0].IsOpen()) m_UdpSocket[0].Close();

    CLog::Print(m_pLog, 1, "Wait For RecvMsgThread");
    m_bConnect = 2;
    if (m_nPlayType != 3) {
        // The answer to the stop request, or the receive timeout, ends the thread in time.
        if (!m_hRecvMsgThread.joinFor(m_bClosing ? kClosingAnswerLimit : kRecvMsgJoinLimit)) m_nStopAck = 1;
    }
    // Wakes a receive still waiting; the socket closes once the thread has ended.
    m_CtrlSocket.Shutdown();
    if (m_hRecvMsgThread.joinFor(kRecvMsgJoinLimit)) m_CtrlSocket.Close();
    else CLog::Print(m_pLog, 1, "CManager::Release, RecvMsgThread Still Runs");

    m_nPlayType = 0;
    {
        std::lock_guard playerLock(m_PlayerLock);
        if (m_hPlayer) {
            Omx_UnInit(m_hPlayer);
            m_hPlayer = nullptr;
        }
    }
    m_nStop = 0;
}
