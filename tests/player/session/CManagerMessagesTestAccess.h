// Reaches the session values that the control messages read and write, for the tests and the
// fuzz targets of the controller's message side.
#pragma once

#include "player/session/CManager.h"

#include <cstdio>

class CManagerMessagesTestAccess {
public:
    // Back to a controller with no session: values cleared, control socket closed.
    static void Reset(CManager& m) {
        m.m_CtrlSocket.Close();
        m.m_bConnect = 0;
        m.m_nPlayType = 0;
        m.m_szSessionId[0] = m.m_szConfID[0] = m.m_szFileName[0] = m.m_szLocalAddr[0] = '\0';
        m.m_nUniType = 1;
        m.m_StreamInfo = StreamRecord{};
        m.m_nLocalPort[0] = m.m_nLocalPort[1] = 0;
        m.m_nServerPort[0] = m.m_nServerPort[1] = 0;
        m.m_nAudioSampleRate = 0;
        m.m_nTotalTime = 0;
    }
    static void SetSessionId(CManager& m, const char* p) { std::snprintf(m.m_szSessionId, sizeof(m.m_szSessionId), "%s", p); }
    static void SetConfID(CManager& m, const char* p) { std::snprintf(m.m_szConfID, sizeof(m.m_szConfID), "%s", p); }
    static const char* SessionId(CManager& m) { return m.m_szSessionId; }
    static const char* LocalAddr(CManager& m) { return m.m_szLocalAddr; }
    static int& PlayType(CManager& m) { return m.m_nPlayType; }
    static int& UniType(CManager& m) { return m.m_nUniType; }
    static int& LocalPort(CManager& m, int i) { return m.m_nLocalPort[i]; }
    static int& ServerPort(CManager& m, int i) { return m.m_nServerPort[i]; }
    static int& AudioSampleRate(CManager& m) { return m.m_nAudioSampleRate; }
    static int& TotalTime(CManager& m) { return m.m_nTotalTime; }
    static StreamRecord& StreamInfo(CManager& m) { return m.m_StreamInfo; }
    static int Connect(CManager& m) { return m.m_bConnect; }
    static void SetConnect(CManager& m, int n) { m.m_bConnect = n; }
    static CSyncSocket& CtrlSocket(CManager& m) { return m.m_CtrlSocket; }
};
