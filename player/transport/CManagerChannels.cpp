// The session controller's two UDP data channels: opening them on free local ports, the hello
// datagram to the server, the receive thread that hands every datagram to the frame assembly
// and tells the main window when the video stream appears or goes away, and closing them.
#include "player/session/CManager.h"

#include "engine/Ombrix.h"

#include "platform/system/Clock.h"
#include "player/shell/CFuncTracer.h"
#include "player/shell/CLog.h"
#include "player/shell/PlayerMessages.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

constexpr int kRecvBufferSize = 3000;
constexpr int kWaitMs = 2000;
constexpr std::uint32_t kSilenceMs = 2000;
// An on-demand stream that stopped this close (seconds) to the file's length, with no media
// for this long (milliseconds), has reached the file's end.
constexpr int kVodEndMargin = 2;
constexpr std::uint32_t kVodEndSilenceMs = 1000;
// Longer than one wait of the receive loop, so a stopped loop is always seen to end.
constexpr std::chrono::milliseconds kRecvThreadJoinLimit{3000};

// A refused size is tried once more at a tenth; that second result is not checked. Returns
// the size granted, read back (-1 when it cannot be read): the system may grant less without
// refusing (Linux caps it at net.core.rmem_max or wmem_max) and reports twice what it granted,
// the other half being its bookkeeping.
int SetBufferSize(int hSocket, int nOption, int nSize) {
    if (setsockopt(hSocket, SOL_SOCKET, nOption, &nSize, sizeof(nSize)) != 0) {
        nSize /= 10;
        setsockopt(hSocket, SOL_SOCKET, nOption, &nSize, sizeof(nSize));
    }
    int nGranted = 0;
    socklen_t nLen = sizeof(nGranted);
    if (getsockopt(hSocket, SOL_SOCKET, nOption, &nGranted, &nLen) != 0) return -1;
    return nGranted / 2;
}

}  // namespace

int CManager::InitUDP(int nPortBase) {
    CLog::Print(m_pLog, 1, "Enter CManager::InitUDP");
    // A receive thread of an earlier session still running would wait on the new sockets:
    // it ends once both of its channels are shut down, before they are closed.
    if (m_hRecvDataThread.joinable()) {
        m_UdpSocket[0].Shutdown();
        m_UdpSocket[1].Shutdown();
        m_hRecvDataThread.joinFor(kRecvThreadJoinLimit);
    }
    int nPort = nPortBase == 0 ? 10000 : 20000;
    for (int i = 0; i < 2; ++i) {
        m_UdpSocket[i].Close();
        try {
            m_UdpSocket[i].Create(SOCK_DGRAM);
        } catch (const CSyncSocketException& e) {
            CLog::Print(m_pLog, 1, "UDP Create Error, Erro Code Is %d, Err Text Is %s", e.m_nOpCode, e.m_szText);
            m_UdpSocket[0].Close();
            m_UdpSocket[1].Close();
            CLog::Print(m_pLog, 1, "Exit CManager::InitUDP");
            return 0;
        }
        const int nFirstPort = nPort;
        bool bBound = false;
        while (!bBound && nPort - nFirstPort < UDP_PORT_SEARCH && nPort <= 65535) {
            try {
                m_UdpSocket[i].Bind(SockAddr(INADDR_ANY, static_cast<std::uint16_t>(nPort)));
                bBound = true;
            } catch (const CSyncSocketException& e) {
                CLog::Print(m_pLog, 1, "UDP Bind Error, Erro Code Is %d, Err Text Is %s", e.m_nOpCode, e.m_szText);
                ++nPort;
            }
        }
        if (!bBound) {
            CLog::Print(m_pLog, 1, "UDP Bind Error, no free port from %d to %d", nFirstPort, nPort - 1);
            m_UdpSocket[0].Close();
            m_UdpSocket[1].Close();
            CLog::Print(m_pLog, 1, "Exit CManager::InitUDP");
            return 0;
        }
        // A smaller receive buffer drops the packets of a key frame burst; said once, as
        // every session gets the same.
        const int nGranted = SetBufferSize(m_UdpSocket[i].m_hSocket, SO_RCVBUF, m_nUdpRecvBufSize);
        if (nGranted < m_nUdpRecvBufSize && !m_bRecvBufLogged) {
            m_bRecvBufLogged = true;
            CLog::Print(m_pLog, 1, "UDP Recv Buffer Is %d Bytes, Not %d, Limited By net.core.rmem_max", nGranted,
                        m_nUdpRecvBufSize);
        }
        // After the bind, so it does not influence that bind.
        const int nReuse = 1;
        setsockopt(m_UdpSocket[i].m_hSocket, SOL_SOCKET, SO_REUSEADDR, &nReuse, sizeof(nReuse));
        SetBufferSize(m_UdpSocket[i].m_hSocket, SO_SNDBUF, UDP_BUF_SIZE);
        m_nLocalPort[i] = nPort;
        ++nPort;
    }
    m_hRecvDataThread.start([this] { LoopRecvDataThread(this); });
    CLog::Print(m_pLog, 1, "Exit CManager::InitUDP");
    return 1;
}

int CManager::SendUserData() {
    CLog::Print(m_pLog, 1, "Enter CManager::SendUserData");
    // FE FE FE FE, then the numeric session id in little-endian order (0 when it is no number).
    const auto nSessionId = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::strtol(m_szSessionId, nullptr, 10)));
    const unsigned char szHello[8] = {0xFE, 0xFE, 0xFE, 0xFE,
                                      static_cast<unsigned char>(nSessionId),
                                      static_cast<unsigned char>(nSessionId >> 8),
                                      static_cast<unsigned char>(nSessionId >> 16),
                                      static_cast<unsigned char>(nSessionId >> 24)};
    for (int i = 0; i < 2; ++i) {
        if (m_nServerPort[i] == 0) continue;
        try {
            m_UdpSocket[i].SendTo(szHello, sizeof(szHello),
                                  SockAddr(m_szAddr, static_cast<std::uint16_t>(m_nServerPort[i] & 0xFFFF)));
        } catch (const CSyncSocketException& e) {
            CLog::Print(m_pLog, 1, "Send UserData error, Err Code is %d, Err Text is %s", e.m_nOpCode, e.m_szText);
        }
    }
    CLog::Print(m_pLog, 1, "Leave CManager::SendUserData");
    return 1;
}

int CManager::LoopRecvDataThread(void* lParam) {
    CLog* pLog = lParam ? static_cast<CManager*>(lParam)->m_pLog : CLog::GetInstance();
    CLog::Print(pLog, 1, "Enter CManager::LoopRecvDataThread");
    if (lParam) static_cast<CManager*>(lParam)->LoopRecvData();
    else CLog::Print(pLog, 1, "CManager::LoopRecvDataThread lPamra is NULL");
    CLog::Print(pLog, 1, "Exit CManager::LoopRecvDataThread");
    return 1;
}

int CManager::LoopRecvData() {
    CFuncTracer tracer("CManager::LoopRecvData", 1);
    unsigned char szBuf[kRecvBufferSize];
    // A channel that was shut down (the release wakes this thread that way) leaves the wait;
    // with both shut down there is nothing left to receive.
    bool bShut[2] = {false, false};
    for (;;) {
        if (m_nStop || (bShut[0] && bShut[1])) return 1;
        pollfd waiters[2];
        for (int i = 0; i < 2; ++i) {
            waiters[i].fd = bShut[i] ? -1 : m_UdpSocket[i].m_hSocket;
            waiters[i].events = POLLIN;
            waiters[i].revents = 0;
        }
        int nReady;
        do {
            // On demand the wait is shorter, so the file's end is seen a second after it came;
            // a held video frame ends it when its sound is heard.
            int nWait = m_nPlayType == 3 ? static_cast<int>(kVodEndSilenceMs) : kWaitMs;
            const int nHeldWait = HandOnHeldVideo(false);
            if (nHeldWait >= 0) nWait = std::min(nWait, nHeldWait);
            nReady = poll(waiters, 2, nWait);
        } while (nReady < 0 && errno == EINTR);
        if (nReady < 0 || (waiters[0].revents | waiters[1].revents) & POLLNVAL) {
            // A descriptor closed under the wait counts as a failed wait, as it would in a
            // select over that handle.
            m_nRecvError = 1;
            CLog::Print(m_pLog, 1, "Select Error, Error Code is %d", nReady < 0 ? errno : EBADF);
            return 0;
        }
        if (nReady == 0) {
            CheckStreamSilence();
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (waiters[i].revents & POLLHUP) {
                bShut[i] = true;
                continue;
            }
            if (!(waiters[i].revents & (POLLIN | POLLERR))) continue;
            try {
                SockAddr from;
                const int nLen = m_UdpSocket[i].ReceiveFrom(szBuf, sizeof(szBuf), from);
                if (i == 0) {
                    DispatchRecvData(szBuf, static_cast<unsigned int>(nLen), 1, 0);
                    m_dwLastRecvTime = platform::TickCount();
                } else if (DispatchRecvData(szBuf, static_cast<unsigned int>(nLen), 0, 1) == 1) {
                    m_dwLastRecvTime = platform::TickCount();
                    if (m_nStreamSeen == 0) {
                        platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_STREAM_CHANGE, 1,
                                                               reinterpret_cast<std::intptr_t>(&m_StreamInfo));
                        m_nStreamSeen = 1;
                    }
                }
            } catch (const CSyncSocketException& e) {
                CLog::Print(m_pLog, 1, "Recv Data Err, Index is %d, err code is %d, err text is %s", i, e.m_nOpCode,
                            e.m_szText);
            }
        }
        CheckStreamSilence();
    }
}

// One notification per silence, and only in live sessions: an on-demand stream may be paused.
// An on-demand stream that went quiet at the file's end (not paused, no seek under way) has
// ended: the engine shows the pictures its decoder still holds and the main window is told,
// once until the next seek or start.
void CManager::CheckStreamSilence() {
    const std::uint32_t dwQuiet = platform::TickCount() - m_dwLastRecvTime;
    if (m_nPlayType == 3 && m_nStreamSeen == 1 && m_nVodEnded == 0 && m_nVodPaused == 0 && m_nSeekPending == 0 &&
        m_nTotalTime > 0 && m_nPlayTime >= m_nTotalTime - kVodEndMargin && dwQuiet > kVodEndSilenceMs) {
        m_nVodEnded = 1;
        CLog::Print(m_pLog, 1, "CManager::CheckStreamSilence, Vod File Ended At %d", m_nPlayTime.load());
        HandOnHeldVideo(true);
        Omx_EndVideoData(m_hPlayer);
        platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_PLAY_ENDED,
                                               static_cast<std::uintptr_t>(m_nTotalTime.load()),
                                               static_cast<std::intptr_t>(m_nGeneration.load()));
    }
    if (platform::TickCount() - m_dwLastRecvTime > kSilenceMs && m_nStreamSeen == 1 &&
        (m_nPlayType == 1 || m_nPlayType == 2)) {
        m_nStreamSeen = 0;
        platform::MessageLoop::instance().post(m_hMainWnd, WM_PLAYER_STREAM_CHANGE, 0,
                                               reinterpret_cast<std::intptr_t>(&m_StreamInfo));
    }
}

int CManager::UnInitUDP() {
    CFuncTracer tracer("CManager::UnInitUDP", 1);
    // Closing a descriptor wakes no thread waiting on it, and a closed number may be reused
    // at once: wake the receive thread first, and close only once it has ended.
    m_UdpSocket[0].Shutdown();
    if (m_hRecvDataThread.joinFor(kRecvThreadJoinLimit)) m_UdpSocket[0].Close();
    return 1;
}
