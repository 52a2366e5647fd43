// The process-wide session controller: turns a play request into a playing live, on-demand
// or local session and tears it down again. Its operations live beside the subsystem they
// belong to: the control messages and the session here in player/session, the UDP channels
// and the frame dispatch in player/transport, the course description in player/course.
#pragma once

#include "engine/Ombrix.h"
#include "platform/messaging/MessageLoop.h"
#include "platform/system/RecursiveLock.h"
#include "platform/system/Thread.h"
#include "player/course/CMp4Reader.h"
#include "player/session/CSyncSocket.h"
#include "player/session/StreamRecord.h"
#include "player/transport/CRtpFrameAssembler.h"
#include "player/transport/CVideoDelayQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CLog;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class CManager {
public:
    static CManager* GetInstance();
    static void ReleaseInstance();

    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // ---- session (player/session/CManager.cpp)
    void SetMainWnd(platform::WindowHandle hMainWnd) { m_hMainWnd = hMainWnd; }
    // Only pane 0 exists; a player that exists draws into the new window at once.
    void SetVideoHwnd(int nIndex, platform::WindowHandle hWnd);
    // nPlayType 1 or 2 live, 3 on demand (from nStartPos seconds), 4 local course. Texts that
    // are null keep the stored ones. False when a live or on-demand start failed (the main
    // window then got WM_PLAYER_LOGIN_ERROR); a local start is always true.
    bool StartPlay(int nPlayType, const char* pAddr, const char* pConfID, const char* pFileName, int nUniType,
                   int nStartPos);
    // Ends whatever runs: threads, channels, course reader, engine player. Safe when idle.
    void Release();
    // Sends the live stop request, closes the connection and releases; true.
    bool Stop();
    bool Pause();
    bool Resume();
    bool Seek(int nSeekTime);
    // The speed of a local course, in percent (50 to 200), kept for the courses that follow:
    // the course's clock and its sound (time-stretched, its pitch kept) follow it at once. Live
    // and on-demand sessions are paced by the server and always play at the normal speed.
    // False for a speed out of range.
    bool SetSpeed(int nPercent);
    // Clamped to 0..100 and kept: the running player takes it at once, a player made later
    // at its start. Never waits for the session's work.
    void SetVolume(int nVolume);
    void ReShowVideo();
    // A copy of the picture shown now, planar YUV 4:2:0 (see Omx_GetYUVData), with its size;
    // false when no picture is shown. May wait a moment for the engine's worker.
    bool CopyPicture(std::vector<std::uint8_t>* pPicture, int* pWidth, int* pHeight);

    // The engine player's counts, the live frames its full queue refused counted among the
    // dropped ones (false, engine untouched, while there is no player), and the data channels'
    // packet counts summed (all zero but for live and on-demand sessions). Any thread; never
    // waits for the session's work.
    bool GetPlayStats(OmxStats& engine, RtpCounts& network);

    // Ends a start under way and refuses further starts until AllowStart: a connect or an
    // answer awaited fails at once, and StartPlay returns false. A running session is left
    // alone (its release still sends the stop request). Never waits for the session's work.
    void CancelStart();
    // Lets StartPlay run again after CancelStart.
    void AllowStart();

    // Start, release, stop, pause, resume, seek and every use of the engine player take turns
    // under one session lock, since they run on the UI thread and on the login threads. A
    // thread that must keep serving work while it waits for that lock (the UI thread, whose
    // toolkit carries other threads' calls to it) installs a hook here: the wait then tries
    // the lock and runs the hook between tries instead of blocking. The hook is run only on
    // the thread that platform::MessageLoop knows as the UI thread, and is installed there.
    static void SetSessionWaitHook(std::function<void()> hook);

    // The number of the latest start (see m_nGeneration). WM_PLAYER_LOGIN_ERROR and
    // WM_PLAYER_DISCONNECT carry the number of the session they report in lParam, so the
    // main window can tell a report of a session that was replaced since.
    unsigned int GetGeneration() const { return m_nGeneration; }
    // The length in seconds of what the latest start plays (0 for live).
    int GetTotalTime() const { return m_nTotalTime; }

    // The heartbeat and control receive threads and their loops.
    static int HeartMsgThread(void* lParam);
    void LoopSendHeart();
    // Serves the session numbered nGeneration (see m_nGeneration).
    void LoopRecvMsg(unsigned int nGeneration);

    // ---- control messages (player/session/CManagerMessages.cpp)
    // Every request is formatted into a buffer of this size (the live port request into
    // twice as much); every received body goes into one, so a body holds at most 1023 bytes.
    static constexpr int MSG_BUF_LEN = 1024;

    // Opens the control connection: a TCP socket with a 5000 ms receive timeout that raises,
    // connected within 5000 ms; stores the local address and sets the connection state to 1.
    bool ConnectServer(const char* pAddr, int nPort);
    // One frame: the 8-byte head (body length, trailer length 0), then the body. Holds the
    // send lock for the whole frame.
    bool SendMsg(const char* pMsg, int iLen);
    // One frame into pBuf (iBufLen bytes): the body, NUL-terminated; the trailer is dropped.
    // A body that does not fit, or a trailer over MSG_BUF_LEN, is read and dropped and the
    // receive fails, so the next frame still starts where it should; a frame announcing more
    // than 1 MiB is out of step with the protocol and shuts the connection down instead.
    // *pbDropped, when given, is true after a failure that read such a frame off whole: the
    // connection is still in step and only the answer is lost.
    bool RecvMsg(char* pBuf, int iBufLen, bool* pbDropped = nullptr);
    // Parses a response's head (any root, MsgHead with MsgCode, ReturnCode and SessionId) into
    // a new document and stores a SessionId that has content. Returns the document; pMsgBody is
    // the root's MsgBody, or null when there is none or the head is incomplete.
    std::unique_ptr<tinyxml2::XMLDocument> ParseResponseHead(const char* pMsg, int& nMsgCode, int& nReturnCode,
                                                             tinyxml2::XMLElement*& pMsgBody);

    // The requests. Each formats its message (refusing one that would not fit its buffer),
    // sends it and, where an answer is awaited, receives one frame and returns the verdict
    // of its parser.
    bool LoginServer(int nPlayType);
    // The heartbeat of the running session (34101, or 35102 on demand); no answer awaited.
    bool SendHeartMsg();
    bool GetConfParam();
    bool GetLiveServerDataPort();
    // nAction 1 starts (and awaits the answer), 0 stops (no answer awaited).
    bool StartLivePlay(int nAction);
    bool SendVodFile(const char* pFileName);
    bool GetServerDataPort();
    bool StartVodPlay();
    // nOperType 1 resumes, 2 pauses, 3 seeks to nSeekTime seconds; no answer awaited.
    bool SendVodOper(int nOperType, int nSeekTime);

    // The response parsers; each returns its verdict and stores what the answer carries.
    bool CheckLoginResp(const char* pMsg, int nMsgCode);
    bool CheckStartPlayResp(const char* pMsg, int nMsgCode);
    bool AnalysisConfParamResp(const char* pMsg);
    bool AnalysisLiveServerDataPortResp(const char* pMsg);
    bool AnalysisVodServerDataPortResp(const char* pMsg);
    bool AnalysisVodFileInfoResp(const char* pMsg);

    // ---- web control (player/session/CManagerWeb.cpp)
    // Camera command nCommand with its parameter for stream nStreamId: 1 on success, else 0.
    int FarCtrl(int nCommand, int nStreamId, int nParam);
    // The server's merge mode, or -1 on any failure.
    int GetMergeMode();
    // Asks the server to compose layout nLayout: 1 once an answer arrived, 0 on a failed transfer.
    int DirectLayout(int nLayout);
    bool AnalysisFarCtrl(const char* pData);
    bool AnalysisMergeModeResponse(const char* pData, int& nMode);

    // ---- UDP data channels (player/transport/CManagerChannels.cpp)
    // Opens channel 0 (audio) and channel 1 (video) on the first free ports from 10000
    // (nPortBase 0) or 20000 (1), searching at most UDP_PORT_SEARCH ports, and starts the
    // receive thread. 1 on success; 0, with both channels closed, when a socket cannot be
    // made or no free port was found.
    int InitUDP(int nPortBase);
    // Sends the 8-byte hello datagram from every channel whose server data port is known.
    int SendUserData();
    // The receive loop: 1 when it ends on the stop flag, 0 when the wait failed.
    int LoopRecvData();
    static int LoopRecvDataThread(void* lParam);
    // Wakes the receive thread, waits for it (it ends once the stop flag is set) and closes
    // channel 0; channel 1 stays open until the next InitUDP or the controller's end.
    int UnInitUDP();
    static constexpr int UDP_PORT_SEARCH = 1000;
    // The receive and send buffers asked for each channel.
    static constexpr int UDP_BUF_SIZE = 655360;
private:
    void CheckStreamSilence();
public:

    // ---- frame dispatch (player/transport/CManagerDispatch.cpp)
    // Hands one datagram of channel nIndex to its assembler and a completed frame to the
    // engine player, keeping the play position; 1 when the datagram was accepted (video:
    // when it completed a frame).
    int DispatchRecvData(const unsigned char* pBuf, unsigned int nLen, int bAudio, int nIndex);
    // Hands the held video frames whose sound is being heard to the engine (all of them when
    // bAll); milliseconds until the next one is due, -1 when none waits.
    int HandOnHeldVideo(bool bAll);
    // One video frame to the engine; one its full queue refuses is counted.
    void HandOnVideo(const unsigned char* pFrame, unsigned int nLen, int nWidth, int nHeight);
    // A frame of the course reader (see MediaFrameCallback).
    // 1 when the frame was taken (or has no player to go to), 0 when the engine refused it.
    int OnLocalFrame(int nStreamIndex, int bAudio, int nTime, const unsigned char* pData, int nSize,
                     int nSampleRate, int nWidth, int nHeight);
    // A course event of the reader: posted to the main window with the session's number.
    void OnLocalEvent(int nStreamIndex, int nEvent, int nClip);
    // The sound of the reader's stream that the engine holds, not yet heard (see
    // HeldSoundCallback); -1 without a player or for a stream nobody plays.
    int OnHeldSound(int nStreamIndex);

    // ---- course description (player/course/CManagerCourse.cpp)
    // Reads the summary of the course in the request's folder: the stream count (kept when
    // the description names none), the clip count and the stream record; gives out the total
    // duration in seconds.
    bool GetCourseInfo(int& nTotalDuration);
    friend class CManagerCourseTest;

private:
    friend class CManagerTestAccess;  // tests set and read the session's fields

    CManager();
    ~CManager();
    // The process-wide set-up of the socket library: POSIX sockets need none, so it only
    // traces its step of the start-up. True.
    bool InitSocket();

    bool StartLive();
    bool StartVod(int nStartPos);
    bool StartLocalPlay();
    // Gives the course reader and the engine player the course speed. Under the session lock.
    void ApplySpeed();
    // Posts WM_PLAYER_LOGIN_ERROR and closes the control connection of a failed start.
    void FailStart();
    // The heartbeat thread, then the control receive thread of the current session.
    void StartSessionThreads();
    // Takes the session lock (see SetSessionWaitHook).
    std::unique_lock<platform::RecursiveLock> LockSession();
    // Closes the control socket under the control socket lock.
    void CloseCtrlSocket();
    // Sets the position and tells the main window.
    void PostPlayTime(int nSeconds);

    // Threads: UDP receive, heartbeat, control receive.
    platform::Thread m_hRecvDataThread;
    platform::Thread m_hHeartThread;
    platform::Thread m_hRecvMsgThread;
    std::atomic<int> m_nStop{0};
    std::atomic<int> m_nRecvError{0};

    // UDP data channels: index 0 audio, 1 video.
    CSyncSocket m_UdpSocket[2];
    int m_nLocalPort[2] = {0, 0};
    std::atomic<int> m_nStreamSeen{0};
    // The course's pictures were found too large for the engine (told once a session).
    std::atomic<bool> m_bPictureTooLarge{false};
    std::atomic<std::uint32_t> m_dwLastRecvTime{0};
    // Video frames of the data channels that the engine's full queue refused: lost to the picture.
    std::atomic<unsigned int> m_nFramesRefused{0};
    // The receive buffer asked for each channel, and whether a smaller grant was logged.
    int m_nUdpRecvBufSize = UDP_BUF_SIZE;
    bool m_bRecvBufLogged = false;

    CSyncSocket m_CtrlSocket;
    platform::WindowHandle m_hVideoWnd = 0;
    int m_nPlayType = 0;
    CLog* m_pLog = nullptr;
    // 0 not connected, 1 connected, 2 being released.
    std::atomic<int> m_bConnect{0};
    char m_szSessionId[128] = {};
    char m_szConfID[128] = {};
    char m_szFileName[512] = {};
    // Both learnt by the control requests while the UDP receive thread may already read them.
    std::atomic<int> m_nTotalTime{0};
    std::atomic<int> m_nAudioSampleRate{0};
    // Server data ports: index 0 audio, 1 video.
    int m_nServerPort[2] = {0, 0};
    void* m_hPlayer = nullptr;
    platform::WindowHandle m_hMainWnd = 0;
    CRtpFrameAssembler m_Assembler[2];
    // The data channels' video frames waiting for their sound (the receive thread's own).
    CVideoDelayQueue m_VideoDelay;
    std::atomic<int> m_nPlayTime{0};
    std::atomic<int> m_nSeekPending{0};
    // On demand: paused by the user, and the file's end already told (see CheckStreamSilence).
    std::atomic<int> m_nVodPaused{0};
    std::atomic<int> m_nVodEnded{0};
    StreamRecord m_StreamInfo;
    char m_szAddr[16] = {};
    char m_szLocalAddr[16] = {};
    std::uint32_t m_nServerCtrlPort = 0;
    platform::RecursiveLock m_SendLock;
    int m_nUniType = 1;
    int m_nCourseStreamCount = 0;
    int m_nCourseFileCount = 0;
    CMp4Reader m_Mp4Reader;
    int m_nPortBase = 0;
    std::atomic<int> m_nStopAck{0};

    platform::RecursiveLock m_SessionLock;
    // Guards the engine player handle, its window and the volume for as long as they are
    // touched (a create, a destroy, a volume, a redraw); never held across the network.
    std::mutex m_PlayerLock;
    // The volume last asked for; -1 while none was.
    int m_nVolume = -1;
    // The speed of local courses, percent; under the session lock.
    int m_nSpeed = 100;
    // Guards the control socket's descriptor against a cancel from another thread while a
    // start makes or closes it; m_bStarting tells whether a start is under way.
    std::mutex m_CtrlLock;
    bool m_bStarting = false;
    std::atomic<int> m_nCancel{0};
    // Set by the destruction: the answer to the stop request is waited for only briefly.
    bool m_bClosing = false;
    // Counts the live and on-demand starts. A control receive thread serves the session of
    // the number it started with, and touches nothing once another session began.
    std::atomic<unsigned int> m_nGeneration{0};

    // Formats the endpoint URL and a web request body (ConfID then up to three numbers and a
    // zero); false, with a log line, when either would not fit its buffer.
    bool FormatWebRequest(char* pUrl, int nUrlSize, char* pBody, int nBodySize, const char* pOperation,
                          const char* pTemplate, int nFirst, int nSecond, int nThird);

    static CManager* s_pInstance;
};
