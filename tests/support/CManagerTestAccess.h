// Test access to the session controller's fields: tests set up a session's values (server
// address, conference, ports) and read what the controller stored. Extend it as needed.
#pragma once

#include "engine/Ombrix.h"
#include "player/session/CManager.h"

#include <mutex>

class CManagerTestAccess {
public:
    explicit CManagerTestAccess(CManager* pManager) : m(*pManager) {}

    char (&Addr())[16] { return m.m_szAddr; }
    char (&ConfID())[128] { return m.m_szConfID; }
    char (&FileName())[512] { return m.m_szFileName; }
    char (&SessionId())[128] { return m.m_szSessionId; }
    int& PlayType() { return m.m_nPlayType; }
    int& UniType() { return m.m_nUniType; }
    CSyncSocket& CtrlSocket() { return m.m_CtrlSocket; }
    std::atomic<int>& Connect() { return m.m_bConnect; }
    char (&LocalAddr())[16] { return m.m_szLocalAddr; }
    std::atomic<int>& TotalTime() { return m.m_nTotalTime; }
    // The data ports, whole or one channel's (0 audio, 1 video).
    int (&ServerPort())[2] { return m.m_nServerPort; }
    int (&LocalPort())[2] { return m.m_nLocalPort; }
    int& ServerPort(int i) { return m.m_nServerPort[i]; }
    int& LocalPort(int i) { return m.m_nLocalPort[i]; }
    CSyncSocket (&UdpSocket())[2] { return m.m_UdpSocket; }
    int& UdpRecvBufSize() { return m.m_nUdpRecvBufSize; }
    CRtpFrameAssembler (&Assembler())[2] { return m.m_Assembler; }
    std::atomic<int>& Stop() { return m.m_nStop; }
    std::atomic<int>& RecvError() { return m.m_nRecvError; }
    std::atomic<int>& StreamSeen() { return m.m_nStreamSeen; }
    StreamRecord& StreamInfo() { return m.m_StreamInfo; }
    std::atomic<int>& AudioSampleRate() { return m.m_nAudioSampleRate; }
    platform::Thread& RecvDataThread() { return m.m_hRecvDataThread; }
    platform::Thread& HeartThread() { return m.m_hHeartThread; }
    platform::Thread& RecvMsgThread() { return m.m_hRecvMsgThread; }
    void*& Player() { return m.m_hPlayer; }
    const CVideoDelayQueue& VideoDelay() const { return m.m_VideoDelay; }
    unsigned int FramesRefused() const { return m.m_nFramesRefused.load(); }
    CMp4Reader& Reader() { return m.m_Mp4Reader; }
    std::atomic<int>& PlayTime() { return m.m_nPlayTime; }
    std::atomic<int>& SeekPending() { return m.m_nSeekPending; }
    int& CourseStreamCount() { return m.m_nCourseStreamCount; }
    int& PortBase() { return m.m_nPortBase; }
    platform::RecursiveLock& SessionLock() { return m.m_SessionLock; }
    // The volume the controller keeps for its players, and the running player's (-1 when
    // none runs), read as another thread may create or destroy that player.
    int StoredVolume() {
        std::lock_guard lock(m.m_PlayerLock);
        return m.m_nVolume;
    }
    int EngineVolume() {
        std::lock_guard lock(m.m_PlayerLock);
        return m.m_hPlayer ? Omx_GetVolume(m.m_hPlayer) : -1;
    }

private:
    CManager& m;
};
