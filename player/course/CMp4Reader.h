// The course reader: plays one course stream in real time, clip after clip. A read thread
// keeps one frame in flight, an audio send thread hands audio on at once and a video send
// thread paces video against the tick count; clip changes and seeks run under one lock.
#pragma once

#include "platform/system/RecursiveLock.h"
#include "platform/system/Thread.h"
#include "player/course/CMediaFrameQueue.h"
#include "player/course/MediaFrameCallback.h"
#include "player/course/MediaReader.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CMp4Reader {
public:
    CMp4Reader() = default;
    ~CMp4Reader();
    CMp4Reader(const CMp4Reader&) = delete;
    CMp4Reader& operator=(const CMp4Reader&) = delete;

    // Set-up, in this order: a fresh container and cleared state (a reader used before is
    // released first), the receiver, the course folder, the first clip, then Start.
    void Init();
    void SetCallback(MediaFrameCallback pCallback);
    // False (and no folder) when the folder does not fit the path buffers.
    bool SetMp4Info(const char* pFileName, int nStreamIndex, int nClipCount);
    // Opens the current clip; gives out the rate of the decoded audio (0 without audio) and
    // the picture size.
    bool Open(int& nSampleRate, int& nWidth, int& nHeight);
    bool Start();

    bool Pause();
    bool Resume();
    // Seeks to a course time in seconds on a seek thread of its own.
    bool Seek(int nSeekTime);
    // Stops playing and releases every thread and the clip, also when no clip is open.
    bool Stop();
    // Ends every thread (seek threads included) and closes the clip; harmless when repeated.
    void Release();

    // The course description lookups for this reader's stream.
    // The 0-based clip containing course time nTime (seconds) and the offset in it; -1 when none.
    int GetClipByTime(int nTime, int& nOffset);
    // The course time (seconds) at which clip nClip starts; -1 when the description fails.
    int GetClipStartTime(int nClip);
    // The current clip's path into pBuf (at least 512 bytes); false without a buffer or when
    // the path does not fit.
    bool GenFileName(char* pBuf);

    int GetState() const { return m_nState; }
    bool IsOpened() const { return m_bOpened != 0; }
    int GetClipIndex() const { return m_nClipIndex; }
    int GetClipStart() const { return m_nClipStart; }

private:
    bool StartNewClip();
    bool SeekEx();
    void LoopRead();
    void LoopSendAudio();
    void LoopSendVideo();
    void StartSendThreads();

    static void LoopReadThread(CMp4Reader* pReader);
    static void LoopSendAudioThread(CMp4Reader* pReader);
    static void LoopSendVideoThread(CMp4Reader* pReader);
    static void SeekThread(CMp4Reader* pReader);

    int m_nStreamIndex = 0;
    MediaReaderContext* m_pMediaCtx = nullptr;
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bClipSwitch{0};
    CMediaFrameQueue m_AudioQueue;
    CMediaFrameQueue m_VideoQueue;
    // 0 stopped, 1 playing, 2 paused.
    std::atomic<int> m_nState{0};
    // The latest requested seek time, seconds.
    std::atomic<int> m_nSeekTime{0};
    std::atomic<int> m_bSeekResync{0};
    // The tick count at which the clip's time 0 is due; differences to it are signed.
    std::atomic<std::uint32_t> m_dwClockBase{0};
    std::atomic<int> m_bResumeResync{0};
    std::atomic<int> m_bOpened{0};
    std::atomic<int> m_nClipIndex{0};
    int m_nClipCount = 0;
    char m_szFileName[512] = {};
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSampleRate = 0;
    std::atomic<int> m_nClipStart{0};
    MediaFrameCallback m_pCallback = nullptr;
    platform::Thread m_hReadThread;
    platform::Thread m_hSendVideoThread;
    platform::Thread m_hSendAudioThread;
    // Serialises clip changes, seeks and reads, so none of them meets a closing container.
    platform::RecursiveLock m_ReaderLock;
    std::mutex m_SeekThreadsLock;
    std::vector<platform::Thread> m_SeekThreads;
};
