// The course reader's set-up, control, threads, clip change and seek.
#include "player/course/CMp4Reader.h"

#include "platform/system/Clock.h"
#include "player/shell/CAutoLock.h"
#include "player/shell/CLog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Frames further than this from the video clock are dropped.
constexpr std::int64_t kMaxLatenessMs = 1000;

CLog* Log() { return CLog::GetInstance(); }

// Milliseconds from the clock base to the tick count dwNow, signed: frame times may be
// negative (B-frame clips start before 0) and the tick count wraps.
std::int64_t ElapsedSince(std::uint32_t dwBase, std::uint32_t dwNow) {
    return static_cast<std::int32_t>(dwNow - dwBase);
}

int SecondsToMs(int nSeconds) {
    const std::int64_t nMs = static_cast<std::int64_t>(nSeconds) * 1000;
    return nMs > INT_MAX ? INT_MAX : nMs < INT_MIN ? INT_MIN : static_cast<int>(nMs);
}

}  // namespace

CMp4Reader::~CMp4Reader() {
    std::printf("Enter CMp4Reader::~CMp4Reader(void) %d\n", m_nStreamIndex);
    Release();
    std::printf("Exit CMp4Reader::~CMp4Reader(void) %d\n", m_nStreamIndex);
}

void CMp4Reader::Init() {
    Release();
    MediaLibraryInit();
    m_pMediaCtx = new MediaReaderContext();
    MediaResetContext(m_pMediaCtx);
    m_bStop = 0;
    m_bClipSwitch = 0;
    m_nState = 0;
    m_nSeekTime = 0;
    m_bSeekResync = 0;
    m_dwClockBase = 0;
    m_bResumeResync = 0;
    m_bOpened = 0;
    m_nClipIndex = 0;
    m_szFileName[0] = '\0';
    m_nWidth = 0;
    m_nHeight = 0;
    m_nSampleRate = 0;
    m_nClipStart = 0;
}

void CMp4Reader::SetCallback(MediaFrameCallback pCallback) { m_pCallback = pCallback; }

bool CMp4Reader::SetMp4Info(const char* pFileName, int nStreamIndex, int nClipCount) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::SetMp4Info, FileName is %s", pFileName ? pFileName : "");
    const int nLen = std::snprintf(m_szFileName, sizeof(m_szFileName), "%s", pFileName ? pFileName : "");
    m_nStreamIndex = nStreamIndex;
    m_nClipCount = nClipCount;
    if (nLen < 0 || nLen >= static_cast<int>(sizeof(m_szFileName))) {
        m_szFileName[0] = '\0';
        CLog::Print(Log(), 1, "CMp4Reader::SetMp4Info, FileName Too Long");
        return false;
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::SetMp4Info");
    return true;
}

bool CMp4Reader::Open(int& nSampleRate, int& nWidth, int& nHeight) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Open");
    char szPath[512];
    if (!GenFileName(szPath)) {
        CLog::Print(Log(), 1, "CMp4Reader::Open, GenFileName Err");
        return false;
    }
    CLog::Print(Log(), 1, "CMp4Reader::Open, GenFileName is %s", szPath);
    if (!m_pMediaCtx) {
        m_pMediaCtx = new MediaReaderContext();
        MediaResetContext(m_pMediaCtx);
    }
    if (MediaOpenInput(m_pMediaCtx, szPath) != 0) {
        CLog::Print(Log(), 1, "CMp4Reader::Open, Open %s Err", szPath);
        m_bOpened = 0;
        return false;
    }
    m_nSampleRate = MediaDecodedSampleRate(m_pMediaCtx);
    const int nVideo = m_pMediaCtx->nVideoStream;
    m_nWidth = nVideo >= 0 ? m_pMediaCtx->nWidth[nVideo] : 0;
    m_nHeight = nVideo >= 0 ? m_pMediaCtx->nHeight[nVideo] : 0;
    nSampleRate = m_nSampleRate;
    nWidth = m_nWidth;
    nHeight = m_nHeight;
    m_bOpened = 1;
    CLog::Print(Log(), 1, "Exit CMp4Reader::Open");
    return true;
}

bool CMp4Reader::Start() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Start");
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Start, File Not Open");
        return false;
    }
    if (m_nState == 2) {
        m_nState = 1;
        CLog::Print(Log(), 1, "Pause State, Exit CMp4Reader::Start");
        return true;
    }
    if (!m_hReadThread.joinable()) {
        // The clock base is due before the video send thread can take a frame.
        m_dwClockBase = platform::TickCount();
        m_nState = 1;
        m_hReadThread.start([this] { LoopReadThread(this); });
        StartSendThreads();
    }
    m_nState = 1;
    CLog::Print(Log(), 1, "Exit CMp4Reader::Start");
    return true;
}

void CMp4Reader::StartSendThreads() {
    m_hSendAudioThread.start([this] { LoopSendAudioThread(this); });
    m_hSendVideoThread.start([this] { LoopSendVideoThread(this); });
}

bool CMp4Reader::Pause() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Pause");
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Pause, File Not Open");
        return false;
    }
    m_nState = 2;
    m_bResumeResync = 1;
    CLog::Print(Log(), 1, "Exit CMp4Reader::Pause");
    return true;
}

bool CMp4Reader::Resume() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Resume");
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Resume,File Not Open");
        return false;
    }
    m_nState = 1;
    CLog::Print(Log(), 1, "Exit CMp4Reader::Resume");
    return true;
}

bool CMp4Reader::Stop() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Stop");
    const bool bOpened = m_bOpened != 0;
    m_nState = 0;
    // Threads may outlive the clip (a seek to a clip that failed to open): they go either way.
    Release();
    if (!bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Stop, File Not Open");
        return false;
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Stop");
    return true;
}

void CMp4Reader::Release() {
    std::printf("Enter CMp4Reader::Release\n");
    m_bStop = 1;
    std::printf("Before Wait For Read Thread\n");
    m_hReadThread.join();
    std::printf("After Wait For Read Thread\n");
    // Seek threads before the send threads: a seek may still start new send threads.
    std::vector<platform::Thread> seekThreads;
    {
        std::lock_guard lock(m_SeekThreadsLock);
        seekThreads.swap(m_SeekThreads);
    }
    for (platform::Thread& thread : seekThreads) thread.join();
    m_hSendAudioThread.join();
    std::printf("After Wait For Send Audio Thread\n");
    m_hSendVideoThread.join();
    std::printf("After Wait For Send Video Thread\n");
    m_AudioQueue.Empty();
    m_VideoQueue.Empty();
    if (m_pMediaCtx) {
        MediaCloseInput(m_pMediaCtx);
        delete m_pMediaCtx;
        m_pMediaCtx = nullptr;
    }
    m_bOpened = 0;
    std::printf("Exit CMp4Reader::Release\n");
}

bool CMp4Reader::Seek(int nSeekTime) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Seek, Seek Time is %d", nSeekTime);
    m_nSeekTime = nSeekTime;
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Seek, File Not Open");
        return false;
    }
    std::printf("CMp4Reader::Seek, Stream Index is %d\n", m_nStreamIndex);
    {
        std::lock_guard lock(m_SeekThreadsLock);
        std::erase_if(m_SeekThreads, [](const platform::Thread& thread) { return thread.finished(); });
        m_SeekThreads.emplace_back([this] { SeekThread(this); });
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Seek");
    return true;
}

bool CMp4Reader::SeekEx() {
    std::printf("Enter SeekEx\n");
    CAutoLock lock(m_ReaderLock);
    if (m_bStop) return false;
    // Seeks waiting for one another all go to the latest request.
    const int nSeekTime = m_nSeekTime;
    CLog::Print(Log(), 1, "Enter CMp4Reader::SeekEx, Seek Time is %d", nSeekTime);
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::SeekEx, File Not Open");
        return false;
    }
    Pause();
    platform::sleepMs(100);
    m_VideoQueue.Empty();
    m_AudioQueue.Empty();
    m_bSeekResync = 1;
    int nOffset = 0;
    const int nClip = GetClipByTime(nSeekTime, nOffset);
    if (nClip == m_nClipIndex) {
        const int nSeekMs = SecondsToMs(nOffset);
        std::printf("m_nSeekTime 2 is %d\n", nSeekMs);
        MediaSeekTo(m_pMediaCtx, nSeekMs);
        m_VideoQueue.Empty();
        m_AudioQueue.Empty();
        Resume();
        CLog::Print(Log(), 1, "Exit CMp4Reader::SeekEx");
        return true;
    }
    std::printf("Get nClip is %d\n", nClip);
    if (nClip < 0) {
        m_nClipIndex = 0;
        m_nClipStart = 0;
        nOffset = 0;
    } else {
        m_nClipIndex = nClip;
    }
    if (!StartNewClip()) return false;
    const int nSeekMs = SecondsToMs(nOffset);
    std::printf("m_nSeekTime 3 is %d\n", nSeekMs);
    MediaSeekTo(m_pMediaCtx, nSeekMs);
    Start();
    return true;
}

bool CMp4Reader::StartNewClip() {
    CAutoLock lock(m_ReaderLock);
    CLog::Print(Log(), 1, "Enter CMp4Reader::StartNewClip");
    m_bClipSwitch = 1;
    char szPath[512];
    if (!GenFileName(szPath)) {
        CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, GenFileName Err");
        return false;
    }
    if (m_bOpened) MediaCloseInput(m_pMediaCtx);
    m_bOpened = 0;
    while (m_VideoQueue.Count() > 0 || m_AudioQueue.Count() > 0) {
        platform::sleepMs(100);
        m_VideoQueue.Empty();
        m_AudioQueue.Empty();
    }
    m_hSendAudioThread.join();
    m_hSendVideoThread.join();
    m_bClipSwitch = 0;
    m_dwClockBase = platform::TickCount();
    m_bResumeResync = 0;
    MediaResetContext(m_pMediaCtx);
    if (MediaOpenInput(m_pMediaCtx, szPath) != 0) {
        CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, OpenFile Err");
        return false;
    }
    m_bOpened = 1;
    StartSendThreads();
    CLog::Print(Log(), 1, "Exit CMp4Reader::StartNewClip");
    return true;
}

void CMp4Reader::LoopRead() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopRead");
    for (;;) {
        if (m_bStop) break;
        auto* pFrame = new MediaFrame();
        while (m_nState == 2 && !m_bStop) platform::sleepMs(2);
        if (m_bStop) {
            delete pFrame;
            break;
        }
        {
            // A seek or clip change never runs while a frame is read and queued.
            CAutoLock lock(m_ReaderLock);
            if (m_nState == 2 || m_bStop) {
                delete pFrame;
                continue;
            }
            const int nRet = MediaReadFrame(m_pMediaCtx, pFrame);
            while ((m_AudioQueue.Count() > 0 || m_VideoQueue.Count() > 0) && !m_bStop) {
                std::printf("Max Buf\n");
                platform::sleepMs(1);
            }
            if (nRet == -1) {
                CMediaFrameQueue::FreeFrame(pFrame);
                platform::sleepMs(50);
                int nClip = m_nClipIndex + 1;
                if (nClip >= m_nClipCount) nClip = 0;
                m_nClipIndex = nClip;
                m_nClipStart = nClip == 0 ? 0 : GetClipStartTime(nClip);
                if (!StartNewClip()) {
                    m_bStop = 1;
                    return;
                }
                continue;
            }
            if (pFrame->nAudio)
                m_AudioQueue.Push(pFrame);
            else
                m_VideoQueue.Push(pFrame);
        }
        // One frame in flight: handed on within a millisecond, so that the sound, read between
        // the pictures, keeps up with its time.
        while ((m_AudioQueue.Count() > 0 || m_VideoQueue.Count() > 0) && !m_bStop) platform::sleepMs(1);
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopRead");
}

void CMp4Reader::LoopSendAudio() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopSendAudio");
    while (!m_bStop && !m_bClipSwitch) {
        MediaFrame* pFrame = m_AudioQueue.Pop();
        if (!pFrame) {
            platform::sleepMs(1);
            continue;
        }
        if (m_pCallback)
            m_pCallback(m_nStreamIndex, 1, static_cast<int>(pFrame->nTime), pFrame->pData, pFrame->nSize,
                        m_nSampleRate, m_nWidth, m_nHeight);
        CMediaFrameQueue::FreeFrame(pFrame);
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopSendAudio");
}

void CMp4Reader::LoopSendVideo() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopSendVideo");
    while (!m_bStop && !m_bClipSwitch) {
        MediaFrame* pFrame = m_VideoQueue.Pop();
        if (!pFrame) {
            platform::sleepMs(10);
            continue;
        }
        const std::uint32_t dwNow = platform::TickCount();
        const std::int64_t nFrameTime = pFrame->nTime;
        if (m_bSeekResync && m_nState == 1) {
            m_dwClockBase = dwNow - static_cast<std::uint32_t>(nFrameTime);
            if (!pFrame->nKey) {
                CMediaFrameQueue::FreeFrame(pFrame);
                continue;
            }
            m_bSeekResync = 0;
        }
        if (m_bResumeResync && !m_bSeekResync && m_nState == 1) {
            m_dwClockBase = platform::TickCount() - static_cast<std::uint32_t>(nFrameTime);
            m_bResumeResync = 0;
        }
        std::int64_t nElapsed = ElapsedSince(m_dwClockBase, dwNow);
        if (std::llabs(nElapsed - nFrameTime) > kMaxLatenessMs) {
            // Off the clock by more than a second: the frame goes, and the clock is set anew at
            // the next key frame. A reader that cannot keep up (a starved machine) would otherwise
            // drop every later frame until the clip ends.
            CMediaFrameQueue::FreeFrame(pFrame);
            m_bSeekResync = 1;
            continue;
        }
        while (nElapsed < nFrameTime && !m_bStop) {
            platform::sleepMs(1);
            nElapsed = ElapsedSince(m_dwClockBase, platform::TickCount());
        }
        if (m_bStop) {
            CMediaFrameQueue::FreeFrame(pFrame);
            break;
        }
        const auto nCourseTime = static_cast<std::int32_t>(static_cast<std::int64_t>(m_nClipStart) * 1000 + nFrameTime);
        if (m_pCallback)
            m_pCallback(m_nStreamIndex, 0, nCourseTime, pFrame->pData, pFrame->nSize, m_nSampleRate, m_nWidth,
                        m_nHeight);
        CMediaFrameQueue::FreeFrame(pFrame);
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopSendVideo");
}

void CMp4Reader::LoopReadThread(CMp4Reader* pReader) {
    if (!pReader) return;
    std::printf("Enter LoopReadThread\n");
    pReader->LoopRead();
    std::printf("Exit LoopReadThread\n");
}

void CMp4Reader::LoopSendAudioThread(CMp4Reader* pReader) {
    if (!pReader) return;
    std::printf("Enter Loop Send Audiothread\n");
    pReader->LoopSendAudio();
    std::printf("Exit Loop Send Audiothread\n");
}

void CMp4Reader::LoopSendVideoThread(CMp4Reader* pReader) {
    if (!pReader) return;
    std::printf("Enter Loop Send Video thread\n");
    pReader->LoopSendVideo();
    std::printf("Exit Loop Send Video thread\n");
}

void CMp4Reader::SeekThread(CMp4Reader* pReader) {
    if (pReader) pReader->SeekEx();
}
