// The course reader's set-up, control, threads, clip change and seek.
#include "player/course/CMp4Reader.h"

#include "platform/system/Clock.h"
#include "player/shell/CLog.h"
#include "player/shell/TextHelpers.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The read thread reads ahead until a queue holds this much play time, or the queues hold
// kMaxQueuedBytes or kMaxQueuedFrames, whichever comes first.
constexpr std::int64_t kReadAheadMs = 1000;
constexpr std::int64_t kMaxQueuedBytes = 8 * 1024 * 1024;
constexpr int kMaxQueuedFrames = 512;
// Sound goes out this far ahead of the clock: about as much as the engine's audio output
// holds before it plays (60 to 120 ms), so that it never runs dry and what it plays is heard
// with its picture (more makes it play faster to catch up). Counted in the output's
// milliseconds: at another speed it covers as much more play time.
constexpr std::int64_t kAudioLeadMs = 100;
// Sound later than this is dropped: it could only delay the sound after it.
constexpr std::int64_t kAudioLateMs = 500;
// A picture later than this means the reader was held up beyond catching up (a suspended
// machine): pictures are dropped to the next key frame, which sets the clock anew. Later
// pictures up to this are handed on at once and the engine decodes them.
constexpr std::int64_t kHopelesslyLateMs = 3000;
// A picture due further ahead than this is a jump in the time stamps: the clock follows it.
constexpr std::int64_t kMaxEarlyMs = 1000;
// The clock follows the sound heard by at most this share of the time passing (1/20: 5 %, a
// change of pace nobody sees or hears), and only from a difference of this many ms on (the
// receiver's account moves in steps of its output's buffer). A larger difference is a jump
// (a seek's sound not yet out): the clock keeps its own time.
constexpr std::int64_t kSoundFollowShare = 20;
constexpr std::int64_t kSoundFollowMinMs = 3;
constexpr std::int64_t kSoundFollowLimitMs = 1000;
// A step follows at most this much time passed (after a pause, say): 10 ms at a time.
constexpr std::int64_t kSoundFollowWindowMs = 200;
// Until two sound frames were handed on, a frame counts as this long (AAC: 1024 samples at
// 48 kHz).
constexpr std::int64_t kFirstSoundStepMs = 21;
// While the receiver refuses a frame (its queue is full), it is offered again this often.
constexpr auto kRefusedRetry = std::chrono::milliseconds(2);
// A new clip's frames are held back until its first picture, at most this many.
constexpr std::size_t kMaxPendingFrames = 64;
// A clip that gave no frame at all: the next one is opened after this pause, so a course of
// unreadable clips does not spin.
constexpr auto kEmptyClipPause = std::chrono::milliseconds(50);
constexpr std::int64_t kNoVideoTime = std::numeric_limits<std::int64_t>::min();

CLog* Log() { return CLog::GetInstance(); }

int SecondsToMs(int nSeconds) {
    const std::int64_t nMs = static_cast<std::int64_t>(nSeconds) * 1000;
    return nMs > INT_MAX ? INT_MAX : nMs < INT_MIN ? INT_MIN : static_cast<int>(nMs);
}

}  // namespace

CMp4Reader::~CMp4Reader() {
    DebugTrace("Enter CMp4Reader::~CMp4Reader(void) %d\n", m_nStreamIndex);
    Release();
    DebugTrace("Exit CMp4Reader::~CMp4Reader(void) %d\n", m_nStreamIndex);
}

void CMp4Reader::Init() {
    Release();
    MediaLibraryInit();
    m_pMediaCtx = new MediaReaderContext();
    MediaResetContext(m_pMediaCtx);
    Lock lock(m_Lock);
    m_bStop = 0;
    m_nState = 0;
    m_nSeekTime = 0;
    m_nSeekRequests = 0;
    m_nSeeksDone = 0;
    m_nEpoch = 0;
    m_bSeekResync = false;
    m_bClockSet = false;
    m_nClockTime = 0;
    m_dwClockTick = 0;
    m_dwPauseTick = 0;
    m_bReadEnded = false;
    m_bHasVideo = false;
    m_bOpened = 0;
    m_nClipIndex = 0;
    m_nHandedClip = 0;
    m_szFileName[0] = '\0';
    m_nWidth = 0;
    m_nHeight = 0;
    m_nSampleRate = 0;
    m_nClipStart = 0;
    m_nPlayOffset = 0;
    m_nLastVideoTime = kNoVideoTime;
    m_nLastFrameTime = 0;
    m_nVideoStep = 40;
    m_bClipHasFrames = false;
    m_bAligning = false;
    m_nClipEnd = 0;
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
        if (const char* pCodec = MediaRefusedCodec(m_pMediaCtx))
            CLog::Print(Log(), 1, "CMp4Reader::Open, %s, Video Codec %s Not Supported", szPath, pCodec);
        m_bOpened = 0;
        return false;
    }
    TakeClipParameters();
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
    Lock lock(m_Lock);
    if (m_hReadThread.joinable()) {
        const bool bPaused = m_nState == 2;
        SetStateLocked(1);
        lock.unlock();
        CLog::Print(Log(), 1, bPaused ? "Pause State, Exit CMp4Reader::Start" : "Exit CMp4Reader::Start");
        return true;
    }
    // The clock runs from here; the first picture is due at once.
    m_nClockTime = 0;
    m_dwClockTick = platform::TickCount();
    m_bClockSet = true;
    m_nState = 1;
    lock.unlock();
    m_hReadThread.start([this] { LoopReadThread(this); });
    StartSendThreads();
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
    {
        Lock lock(m_Lock);
        SetStateLocked(2);
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Pause");
    return true;
}

bool CMp4Reader::Resume() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Resume");
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Resume,File Not Open");
        return false;
    }
    {
        Lock lock(m_Lock);
        SetStateLocked(1);
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Resume");
    return true;
}

bool CMp4Reader::Stop() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Stop");
    const bool bOpened = m_bOpened != 0;
    // Threads may outlive the clip (a seek to a clip that failed to open): they go either way.
    Release();
    m_nState = 0;
    if (!bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Stop, File Not Open");
        return false;
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Stop");
    return true;
}

void CMp4Reader::Release() {
    DebugTrace("Enter CMp4Reader::Release\n");
    {
        Lock lock(m_Lock);
        m_bStop = 1;
        WakeAll();
    }
    DebugTrace("Before Wait For Read Thread\n");
    m_hReadThread.join();
    DebugTrace("After Wait For Read Thread\n");
    m_hSendAudioThread.join();
    DebugTrace("After Wait For Send Audio Thread\n");
    m_hSendVideoThread.join();
    DebugTrace("After Wait For Send Video Thread\n");
    m_AudioQueue.Empty();
    m_VideoQueue.Empty();
    DropPendingFrames();
    if (m_pMediaCtx) {
        MediaCloseInput(m_pMediaCtx);
        delete m_pMediaCtx;
        m_pMediaCtx = nullptr;
    }
    m_bOpened = 0;
    DebugTrace("Exit CMp4Reader::Release\n");
}

bool CMp4Reader::Seek(int nSeekTime) {
    CLog::Print(Log(), 1, "Enter CMp4Reader::Seek, Seek Time is %d", nSeekTime);
    m_nSeekTime = nSeekTime;
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::Seek, File Not Open");
        return false;
    }
    DebugTrace("CMp4Reader::Seek, Stream Index is %d\n", m_nStreamIndex);
    {
        Lock lock(m_Lock);
        ++m_nSeekRequests;
        SetStateLocked(1);
        WakeAll();
    }
    CLog::Print(Log(), 1, "Exit CMp4Reader::Seek");
    return true;
}

// On the read thread, between two reads: nothing else touches the container meanwhile.
bool CMp4Reader::SeekEx() {
    DebugTrace("Enter SeekEx\n");
    const int nSeekTime = m_nSeekTime;
    CLog::Print(Log(), 1, "Enter CMp4Reader::SeekEx, Seek Time is %d", nSeekTime);
    if (!m_bOpened) {
        CLog::Print(Log(), 1, "Exit CMp4Reader::SeekEx, File Not Open");
        return false;
    }
    {
        Lock lock(m_Lock);
        m_VideoQueue.Empty();
        m_AudioQueue.Empty();
        DropPendingFrames();
        ++m_nEpoch;
        m_bSeekResync = true;
        m_bClockSet = false;
        m_bAligning = false;
        m_nPlayOffset = 0;
        m_nClipEnd = 0;
        m_nLastVideoTime = kNoVideoTime;
        m_bClipHasFrames = false;
        WakeAll();
    }
    int nOffset = 0;
    const int nClip = GetClipByTime(nSeekTime, nOffset);
    if (nClip == m_nClipIndex) {
        const int nSeekMs = SecondsToMs(nOffset);
        DebugTrace("m_nSeekTime 2 is %d\n", nSeekMs);
        MediaSeekTo(m_pMediaCtx, nSeekMs);
        CLog::Print(Log(), 1, "Exit CMp4Reader::SeekEx");
        return true;
    }
    DebugTrace("Get nClip is %d\n", nClip);
    if (nClip < 0) {
        m_nClipIndex = 0;
        m_nClipStart = 0;
        nOffset = 0;
    } else {
        m_nClipIndex = nClip;
    }
    const int nTarget = m_nClipIndex;
    if (!OpenReadableClip()) return false;
    // A target clip that cannot be read: the course goes on at the start of the next readable one.
    if (m_nClipIndex != nTarget) nOffset = 0;
    const int nSeekMs = SecondsToMs(nOffset);
    DebugTrace("m_nSeekTime 3 is %d\n", nSeekMs);
    MediaSeekTo(m_pMediaCtx, nSeekMs);
    CLog::Print(Log(), 1, "Exit CMp4Reader::SeekEx");
    return true;
}

// On the read thread: closes the current clip and opens the one at the clip index.
bool CMp4Reader::StartNewClip() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::StartNewClip");
    char szPath[512];
    if (!GenFileName(szPath)) {
        CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, GenFileName Err");
        return false;
    }
    MediaResetContext(m_pMediaCtx);
    if (MediaOpenInput(m_pMediaCtx, szPath) != 0) {
        m_bOpened = 0;
        CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, OpenFile Err");
        if (const char* pCodec = MediaRefusedCodec(m_pMediaCtx))
            CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, %s, Video Codec %s Not Supported", szPath, pCodec);
        return false;
    }
    TakeClipParameters();
    // A clip that opens after one that did not: the course is open again.
    m_bOpened = 1;
    CLog::Print(Log(), 1, "Exit CMp4Reader::StartNewClip");
    return true;
}

void CMp4Reader::TakeClipParameters() {
    m_nSampleRate = MediaDecodedSampleRate(m_pMediaCtx);
    const int nVideo = m_pMediaCtx->nVideoStream;
    m_nWidth = nVideo >= 0 ? m_pMediaCtx->nWidth[nVideo] : 0;
    m_nHeight = nVideo >= 0 ? m_pMediaCtx->nHeight[nVideo] : 0;
    Lock lock(m_Lock);
    m_bHasVideo = nVideo >= 0;
}

bool CMp4Reader::OpenReadableClip() {
    while (!StartNewClip()) {
        const int nClip = m_nClipIndex;
        if (m_bStop || nClip + 1 >= m_nClipCount) return false;
        char szPath[512];
        if (GenFileName(szPath)) CLog::Print(Log(), 1, "CMp4Reader::StartNewClip, Skip Unreadable Clip %s", szPath);
        ReportEvent(COURSE_CLIP_SKIPPED, nClip);
        m_nClipIndex = nClip + 1;
        m_nClipStart = GetClipStartTime(nClip + 1);
    }
    return true;
}

void CMp4Reader::ReportEvent(int nEvent, int nClip) {
    if (m_pEventCallback) m_pEventCallback(m_nStreamIndex, nEvent, nClip);
}

bool CMp4Reader::QueuesFull() {
    // About a second of wall time ahead, whatever the speed.
    const std::int64_t nReadAhead = kReadAheadMs * m_nSpeed / 100;
    return m_VideoQueue.Span() >= nReadAhead || m_AudioQueue.Span() >= nReadAhead ||
           m_VideoQueue.Bytes() + m_AudioQueue.Bytes() >= kMaxQueuedBytes ||
           m_VideoQueue.Count() + m_AudioQueue.Count() >= kMaxQueuedFrames;
}

void CMp4Reader::SetStateLocked(int nState) {
    if (nState == m_nState) return;
    const std::uint32_t dwNow = platform::TickCount();
    if (nState == 2) {
        m_dwPauseTick = dwNow;
    } else if (m_nState == 2 && m_bClockSet) {
        // The pause stopped the clock: what was due after it is due as much later.
        m_dwClockTick += dwNow - m_dwPauseTick;
    }
    m_nState = nState;
    WakeAll();
}

void CMp4Reader::WakeAll() {
    m_ReadWake.notify_all();
    m_VideoWake.notify_all();
    m_AudioWake.notify_all();
}

std::int64_t CMp4Reader::ElapsedLocked() const { return PlayTimeAtLocked(platform::TickCount()); }

std::int64_t CMp4Reader::PlayTimeAtLocked(std::uint32_t dwTick) const {
    // Signed: the tick count wraps, and play times may be negative (B-frame clips start before 0).
    return m_nClockTime + std::int64_t{static_cast<std::int32_t>(dwTick - m_dwClockTick)} * m_nSpeed / 100;
}

std::chrono::milliseconds CMp4Reader::WallTimeLocked(std::int64_t nPlayMs) const {
    return std::chrono::milliseconds(nPlayMs * 100 / m_nSpeed);
}

void CMp4Reader::SetClockLocked(std::int64_t nPlayTime) {
    m_nClockTime = nPlayTime;
    m_dwClockTick = platform::TickCount();
    m_bSoundHanded = false;
}

bool CMp4Reader::SetSpeed(int nPercent) {
    if (nPercent < 50 || nPercent > 200) return false;
    Lock lock(m_Lock);
    // The clock goes on from where it is (where it stopped, while paused) at the new speed.
    const std::uint32_t dwTick = m_nState == 2 ? m_dwPauseTick : platform::TickCount();
    m_nClockTime = PlayTimeAtLocked(dwTick);
    m_dwClockTick = dwTick;
    m_nSpeed = nPercent;
    WakeAll();
    return true;
}

void CMp4Reader::NoteSoundHandedLocked(std::int64_t nPlayTime) {
    const std::int64_t nStep = nPlayTime - m_nLastSoundTime;
    if (!m_bSoundHanded) {
        m_nSoundStep = kFirstSoundStepMs;
        m_dwSoundFollowed = platform::TickCount();
    } else if (nStep > 0 && nStep <= 200) {
        m_nSoundStep = nStep;
    }
    m_nLastSoundTime = nPlayTime;
    m_bSoundHanded = true;
}

// The sound being heard is the end of what was handed on less what the receiver still holds;
// the clock leans toward it so that each picture shows as its sound is heard (the output's
// own delay included), and a sound output that runs a little fast or slow takes the pictures
// with it instead of drifting apart from them.
void CMp4Reader::FollowSoundLocked() {
    if (!m_pHeldSoundCallback || !m_bSoundHanded) return;
    const std::uint32_t dwNow = platform::TickCount();
    const std::int64_t nSince = static_cast<std::int32_t>(dwNow - m_dwSoundFollowed);
    if (nSince < kSoundFollowShare) return;  // not even a step of 1 ms due yet
    const int nHeld = m_pHeldSoundCallback(m_nStreamIndex);
    if (nHeld < 0) return;
    m_dwSoundFollowed = dwNow;
    // The receiver tells its output's milliseconds: at another speed, held sound covers that
    // much more (or less) play time.
    const std::int64_t nHeldPlay = std::int64_t{nHeld} * m_nSpeed / 100;
    const std::int64_t nAhead = m_nLastSoundTime + m_nSoundStep - nHeldPlay - ElapsedLocked();
    if (std::abs(nAhead) < kSoundFollowMinMs || std::abs(nAhead) > kSoundFollowLimitMs) return;
    const std::int64_t nAllowed = std::min(nSince, kSoundFollowWindowMs) * m_nSpeed / 100 / kSoundFollowShare;
    m_nClockTime += std::clamp(nAhead, -nAllowed, nAllowed);
}

const QueuedFrame* CMp4Reader::NextToSend(CMediaFrameQueue& queue, std::condition_variable& wake, Lock& lock) {
    while (!m_bStop) {
        if (m_nState != 1 || SeekPending()) {
            wake.wait(lock);
            continue;
        }
        if (const QueuedFrame* pFront = queue.Front()) return pFront;
        if (m_bReadEnded) return nullptr;
        wake.wait(lock);
    }
    return nullptr;
}

void CMp4Reader::QueueReadFrame(MediaFrame* pFrame) {
    if (m_bAligning) {
        m_PendingFrames.push_back(pFrame);
        if (!pFrame->nAudio || !m_bHasVideo || m_PendingFrames.size() >= kMaxPendingFrames) AlignPendingFrames();
        return;
    }
    if (!pFrame->nAudio) {
        if (m_nLastVideoTime != kNoVideoTime && pFrame->nTime > m_nLastVideoTime &&
            pFrame->nTime - m_nLastVideoTime <= 200)
            m_nVideoStep = pFrame->nTime - m_nLastVideoTime;
        m_nLastVideoTime = pFrame->nTime;
    }
    if (!m_bClipHasFrames || pFrame->nTime > m_nLastFrameTime) m_nLastFrameTime = pFrame->nTime;
    m_bClipHasFrames = true;
    const QueuedFrame frame{pFrame,   m_nPlayOffset + pFrame->nTime, m_nClipStart, m_nClipIndex,
                            m_nEpoch, m_nSampleRate, m_nWidth, m_nHeight};
    if (pFrame->nAudio) {
        m_AudioQueue.Push(frame);
        m_AudioWake.notify_one();
    } else {
        m_VideoQueue.Push(frame);
        m_VideoWake.notify_one();
    }
}

// The held-back frames of a new clip go out on the play time line: its first picture comes one
// picture interval after the last picture of the clip before.
void CMp4Reader::AlignPendingFrames() {
    if (!m_bAligning) return;
    m_bAligning = false;
    if (m_PendingFrames.empty()) return;
    std::int64_t nFirst = m_PendingFrames.front()->nTime;
    for (const MediaFrame* pFrame : m_PendingFrames)
        if (!pFrame->nAudio) {
            nFirst = pFrame->nTime;
            break;
        }
    m_nPlayOffset = m_nClipEnd - nFirst;
    std::vector<MediaFrame*> frames;
    frames.swap(m_PendingFrames);
    for (MediaFrame* pFrame : frames) QueueReadFrame(pFrame);
}

void CMp4Reader::DropPendingFrames() {
    for (MediaFrame* pFrame : m_PendingFrames) CMediaFrameQueue::FreeFrame(pFrame);
    m_PendingFrames.clear();
}

// At a clip's end: where the next clip's time line continues.
void CMp4Reader::BeginNextClipTimeLine() {
    // A clip that gave no frame leaves the end where the clip before it ended.
    if (m_nLastVideoTime != kNoVideoTime)
        m_nClipEnd = m_nPlayOffset + m_nLastVideoTime + m_nVideoStep;
    else if (m_bClipHasFrames)
        m_nClipEnd = m_nPlayOffset + m_nLastFrameTime;
    m_nLastVideoTime = kNoVideoTime;
    m_bClipHasFrames = false;
    m_bAligning = true;
}

void CMp4Reader::LoopRead() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopRead");
    Lock lock(m_Lock);
    while (!m_bStop) {
        if (SeekPending()) {
            const unsigned int nRequest = m_nSeekRequests;
            lock.unlock();
            const bool bSeeked = SeekEx();
            lock.lock();
            m_nSeeksDone = nRequest;
            if (!bSeeked) {
                // Nothing left to read: the reader waits, paused, for its stop.
                m_bReadEnded = true;
                SetStateLocked(2);
                WakeAll();
                if (!m_bStop) {
                    lock.unlock();
                    ReportEvent(COURSE_ENDED, -1);
                    lock.lock();
                }
                break;
            }
            WakeAll();
            continue;
        }
        if (QueuesFull()) {
            m_ReadWake.wait(lock);
            continue;
        }
        lock.unlock();
        auto* pFrame = new MediaFrame();
        const int nRet = MediaReadFrame(m_pMediaCtx, pFrame);
        lock.lock();
        if (nRet == 0) {
            QueueReadFrame(pFrame);
            continue;
        }
        CMediaFrameQueue::FreeFrame(pFrame);
        // A seek waiting says where to read next.
        if (m_bStop || SeekPending()) continue;
        AlignPendingFrames();
        const bool bEmptyClip = !m_bClipHasFrames;
        BeginNextClipTimeLine();
        if (bEmptyClip) m_ReadWake.wait_for(lock, kEmptyClipPause, [this] { return m_bStop || SeekPending(); });
        lock.unlock();
        int nClip = m_nClipIndex + 1;
        if (nClip >= m_nClipCount) nClip = 0;
        m_nClipIndex = nClip;
        m_nClipStart = nClip == 0 ? 0 : GetClipStartTime(nClip);
        const bool bOpened = OpenReadableClip();
        lock.lock();
        if (!bOpened) {
            // What was read plays out; then the send threads end and the course has ended.
            m_bReadEnded = true;
            WakeAll();
            m_ReadWake.wait(lock, [this] { return m_bStop || (m_VideoQueue.Count() == 0 && m_AudioQueue.Count() == 0); });
            if (m_bStop) return;
            lock.unlock();
            ReportEvent(COURSE_ENDED, -1);
            return;
        }
    }
    lock.unlock();
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopRead");
}

bool CMp4Reader::HandOn(const QueuedFrame& frame, int bAudio, Lock& lock) {
    MediaFrame* pFrame = frame.pFrame;
    bool bHanded = false;
    while (!m_bStop && frame.nEpoch == m_nEpoch && !SeekPending()) {
        const int nTime = bAudio ? static_cast<int>(pFrame->nTime)
                                 : static_cast<std::int32_t>(static_cast<std::int64_t>(frame.nClipStart) * 1000 +
                                                             pFrame->nTime);
        lock.unlock();
        const int bTaken = m_pCallback ? m_pCallback(m_nStreamIndex, bAudio, nTime, pFrame->pData, pFrame->nSize,
                                                     frame.nSampleRate, frame.nWidth, frame.nHeight)
                                       : 1;
        lock.lock();
        if (bTaken) {
            if (bAudio) NoteSoundHandedLocked(frame.nPlayTime);
            m_nHandedClip = frame.nClipIndex;
            bHanded = true;
            break;
        }
        (bAudio ? m_AudioWake : m_VideoWake).wait_for(lock, kRefusedRetry);
    }
    CMediaFrameQueue::FreeFrame(pFrame);
    return bHanded;
}

void CMp4Reader::LoopSendAudio() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopSendAudio");
    Lock lock(m_Lock);
    while (const QueuedFrame* pFront = NextToSend(m_AudioQueue, m_AudioWake, lock)) {
        const QueuedFrame frame = *pFront;
        if (!m_bClockSet) {
            // After a seek the first key frame sets the clock; a clip without pictures sets it here.
            if (m_bHasVideo) {
                m_AudioWake.wait(lock);
                continue;
            }
            SetClockLocked(frame.nPlayTime);
            m_bClockSet = true;
            m_bSeekResync = false;
        }
        const std::int64_t nLate = ElapsedLocked() - frame.nPlayTime;
        QueuedFrame taken;
        if (nLate > kAudioLateMs) {
            m_AudioQueue.Pop(taken);
            CMediaFrameQueue::FreeFrame(taken.pFrame);
            m_ReadWake.notify_one();
            continue;
        }
        // The lead is sound the output holds: its milliseconds are stretched with the speed.
        const std::int64_t nLead = kAudioLeadMs * m_nSpeed / 100;
        if (-nLate > nLead) {
            m_AudioWake.wait_for(lock, WallTimeLocked(-nLate - nLead));
            continue;
        }
        m_AudioQueue.Pop(taken);
        m_ReadWake.notify_one();
        HandOn(taken, 1, lock);
    }
    lock.unlock();
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopSendAudio");
}

void CMp4Reader::LoopSendVideo() {
    CLog::Print(Log(), 1, "Enter CMp4Reader::LoopSendVideo");
    Lock lock(m_Lock);
    while (const QueuedFrame* pFront = NextToSend(m_VideoQueue, m_VideoWake, lock)) {
        const QueuedFrame frame = *pFront;
        QueuedFrame taken;
        if (m_bSeekResync) {
            if (!frame.pFrame->nKey) {
                m_VideoQueue.Pop(taken);
                CMediaFrameQueue::FreeFrame(taken.pFrame);
                // The sound up to the dropped picture goes with it: it cannot be heard before the
                // key frame, and the reading needs the room to get there.
                for (const QueuedFrame* pAudio = m_AudioQueue.Front();
                     pAudio && pAudio->nPlayTime < frame.nPlayTime; pAudio = m_AudioQueue.Front()) {
                    m_AudioQueue.Pop(taken);
                    CMediaFrameQueue::FreeFrame(taken.pFrame);
                }
                m_ReadWake.notify_one();
                continue;
            }
            SetClockLocked(frame.nPlayTime);
            m_bClockSet = true;
            m_bSeekResync = false;
            m_AudioWake.notify_all();
        }
        if (!m_bClockSet) {
            SetClockLocked(frame.nPlayTime);
            m_bClockSet = true;
            m_AudioWake.notify_all();
        }
        FollowSoundLocked();
        const std::int64_t nLate = ElapsedLocked() - frame.nPlayTime;
        if (nLate > kHopelesslyLateMs) {
            m_bSeekResync = true;
            continue;
        }
        if (nLate < -kMaxEarlyMs) {
            SetClockLocked(frame.nPlayTime);
            m_AudioWake.notify_all();
            continue;
        }
        if (nLate < 0) {
            m_VideoWake.wait_for(lock, WallTimeLocked(-nLate));
            continue;
        }
        m_VideoQueue.Pop(taken);
        m_ReadWake.notify_one();
        HandOn(taken, 0, lock);
    }
    lock.unlock();
    CLog::Print(Log(), 1, "Exit CMp4Reader::LoopSendVideo");
}

void CMp4Reader::LoopReadThread(CMp4Reader* pReader) {
    if (!pReader) return;
    DebugTrace("Enter LoopReadThread\n");
    pReader->LoopRead();
    DebugTrace("Exit LoopReadThread\n");
}

void CMp4Reader::LoopSendAudioThread(CMp4Reader* pReader) {
    if (!pReader) return;
    DebugTrace("Enter Loop Send Audiothread\n");
    pReader->LoopSendAudio();
    DebugTrace("Exit Loop Send Audiothread\n");
}

void CMp4Reader::LoopSendVideoThread(CMp4Reader* pReader) {
    if (!pReader) return;
    DebugTrace("Enter Loop Send Video thread\n");
    pReader->LoopSendVideo();
    DebugTrace("Exit Loop Send Video thread\n");
}
