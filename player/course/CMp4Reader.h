// The course reader: plays one course stream in real time, clip after clip. A read thread
// reads ahead into two bounded queues (about a second of media) and does every clip change
// and seek itself, in the order they came; an audio send thread hands sound on a little ahead
// of the clock and a video send thread hands each picture on at its time. Every thread waits
// on a condition or the clock, never in fixed polls.
#pragma once

#include "platform/system/Thread.h"
#include "player/course/CMediaFrameQueue.h"
#include "player/course/MediaFrameCallback.h"
#include "player/course/MediaReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // The receiver of clips left out and of the course's end; none by default.
    void SetEventCallback(CourseEventCallback pCallback) { m_pEventCallback = pCallback; }
    // The receiver's account of the sound it holds; with it, pictures follow the sound being
    // heard instead of the reader's own clock. None by default.
    void SetHeldSoundCallback(HeldSoundCallback pCallback) { m_pHeldSoundCallback = pCallback; }
    // False (and no folder) when the folder does not fit the path buffers.
    bool SetMp4Info(const char* pFileName, int nStreamIndex, int nClipCount);
    // Opens the current clip; gives out the rate of the decoded audio (0 without audio) and
    // the picture size.
    bool Open(int& nSampleRate, int& nWidth, int& nHeight);
    bool Start();

    // Pause, resume and seek are carried out in the order they come, also while a clip
    // changes; false only when no course is open.
    bool Pause();
    bool Resume();
    // Seeks to a course time in seconds; the read thread carries it out, the latest request
    // winning over those it has not begun yet. Playing resumes with it.
    bool Seek(int nSeekTime);
    // The speed the course plays at, in percent of normal (50 to 200): the clock's play time
    // runs that many ms per 100 ms. The receiver's account of the sound it holds is then taken
    // in its output's milliseconds (the sound stretched to the same speed). False, and nothing
    // changes, for a speed out of range. Kept across pauses, seeks, clip changes and Init.
    bool SetSpeed(int nPercent);
    int GetSpeed() const { return m_nSpeed; }
    // Stops playing and releases every thread and the clip, also when no clip is open.
    bool Stop();
    // Ends every thread and closes the clip; harmless when repeated.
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
    // The clip of the frame last handed on (the reading runs up to a second ahead of it).
    int GetClipIndex() const { return m_nHandedClip; }
    int GetClipStart() const { return m_nClipStart; }

private:
    using Lock = std::unique_lock<std::mutex>;

    bool StartNewClip();
    // Opens the clip at the clip index or, when it cannot be read, the first readable one
    // after it up to the course's last, each one passed over logged and reported; false when
    // none opens.
    bool OpenReadableClip();
    // The open clip's sound rate, picture size and whether it has pictures.
    void TakeClipParameters();
    void ReportEvent(int nEvent, int nClip);
    bool SeekEx();
    void LoopRead();
    void LoopSendAudio();
    void LoopSendVideo();
    void StartSendThreads();

    // Read thread: where the next clip's time line continues, and queuing of read frames.
    void QueueReadFrame(MediaFrame* pFrame);
    void AlignPendingFrames();
    void DropPendingFrames();
    void BeginNextClipTimeLine();
    // Under m_Lock.
    bool QueuesFull();
    bool SeekPending() const { return m_nSeekRequests != m_nSeeksDone; }
    void SetStateLocked(int nState);
    void WakeAll();
    // The clock's play time now, and at the tick count dwTick.
    std::int64_t ElapsedLocked() const;
    std::int64_t PlayTimeAtLocked(std::uint32_t dwTick) const;
    // Wall-clock milliseconds in which the clock's play time advances by nPlayMs.
    std::chrono::milliseconds WallTimeLocked(std::int64_t nPlayMs) const;
    // Sets the clock so that nPlayTime is now.
    void SetClockLocked(std::int64_t nPlayTime);
    // Moves the clock toward the time of the sound being heard, a little at a time.
    void FollowSoundLocked();
    // Notes a sound frame handed on: where the sound handed on ends.
    void NoteSoundHandedLocked(std::int64_t nPlayTime);
    // On a send thread: waits until the reader plays and `queue` holds a frame, and gives it;
    // null when the thread is to end (a stop, or the queue drained after the last read).
    const QueuedFrame* NextToSend(CMediaFrameQueue& queue, std::condition_variable& wake, Lock& lock);
    // Hands a taken frame on; while the receiver refuses it (its queue is full), waits for the
    // receiver in short steps. False when the frame was given up (stop or seek meanwhile).
    bool HandOn(const QueuedFrame& frame, int bAudio, Lock& lock);

    static void LoopReadThread(CMp4Reader* pReader);
    static void LoopSendAudioThread(CMp4Reader* pReader);
    static void LoopSendVideoThread(CMp4Reader* pReader);

    int m_nStreamIndex = 0;
    MediaReaderContext* m_pMediaCtx = nullptr;
    std::atomic<int> m_bStop{0};
    CMediaFrameQueue m_AudioQueue;
    CMediaFrameQueue m_VideoQueue;
    // 0 stopped, 1 playing, 2 paused.
    std::atomic<int> m_nState{0};
    // The latest requested seek time, seconds.
    std::atomic<int> m_nSeekTime{0};
    std::atomic<int> m_bOpened{0};
    // The clip being read, and the clip of the frame last handed on.
    std::atomic<int> m_nClipIndex{0};
    std::atomic<int> m_nHandedClip{0};
    int m_nClipCount = 0;
    char m_szFileName[512] = {};
    // The clip being read: its picture size and decoded sound rate.
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSampleRate = 0;
    std::atomic<int> m_nClipStart{0};
    MediaFrameCallback m_pCallback = nullptr;
    CourseEventCallback m_pEventCallback = nullptr;
    HeldSoundCallback m_pHeldSoundCallback = nullptr;
    platform::Thread m_hReadThread;
    platform::Thread m_hSendVideoThread;
    platform::Thread m_hSendAudioThread;

    // Guards the queues, the clock and the requests below; the three conditions wake the read
    // thread (room in the queues, a request), the video and the audio send thread.
    std::mutex m_Lock;
    std::condition_variable m_ReadWake;
    std::condition_variable m_VideoWake;
    std::condition_variable m_AudioWake;
    unsigned int m_nSeekRequests = 0;
    unsigned int m_nSeeksDone = 0;
    unsigned int m_nEpoch = 0;
    // After a seek (or a hopelessly late picture): pictures before the next key frame are
    // dropped and the clock is set from that key frame.
    bool m_bSeekResync = false;
    bool m_bClockSet = false;
    // The clock: play time m_nClockTime was due at the tick count m_dwClockTick, and it runs
    // m_nSpeed ms per 100 ms from there (tick differences are signed).
    std::int64_t m_nClockTime = 0;
    std::uint32_t m_dwClockTick = 0;
    std::atomic<int> m_nSpeed{100};
    std::uint32_t m_dwPauseTick = 0;
    // The sound handed on since the clock was last set: the play time of its last frame, the
    // frames' length, and when the clock last followed it.
    bool m_bSoundHanded = false;
    std::int64_t m_nLastSoundTime = 0;
    std::int64_t m_nSoundStep = 0;
    std::uint32_t m_dwSoundFollowed = 0;
    // The read thread has ended (a clip failed to open): the queues play out, then the send
    // threads end.
    bool m_bReadEnded = false;
    bool m_bHasVideo = false;

    // Read thread only: the shift of the current clip's times onto the play time line, the
    // last picture time read in it and the picture interval, and the frames of a new clip held
    // back until its first picture fixes where its time line continues.
    std::int64_t m_nPlayOffset = 0;
    std::int64_t m_nLastVideoTime = 0;
    std::int64_t m_nLastFrameTime = 0;
    std::int64_t m_nVideoStep = 40;
    bool m_bClipHasFrames = false;
    bool m_bAligning = false;
    std::int64_t m_nClipEnd = 0;
    std::vector<MediaFrame*> m_PendingFrames;
};
