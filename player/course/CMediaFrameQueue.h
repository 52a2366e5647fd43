// A locked first-in, first-out list of container frames, one per course reader and media kind,
// each frame with its place on the reader's play time line.
#pragma once

#include "platform/system/RecursiveLock.h"
#include "player/course/MediaReader.h"

#include <cstdint>
#include <deque>

// A frame in a course reader's queue. nPlayTime: milliseconds on the reader's continuous time
// line (clip times shifted at every clip change, so it runs on across clips); nClipStart: the
// course time (seconds) of the frame's clip and nClipIndex its index; nEpoch: the seek after
// which it was read; nSampleRate, nWidth, nHeight: the decoded sound rate and the picture size
// of its clip.
struct QueuedFrame {
    MediaFrame* pFrame = nullptr;
    std::int64_t nPlayTime = 0;
    int nClipStart = 0;
    int nClipIndex = 0;
    unsigned int nEpoch = 0;
    int nSampleRate = 0;
    int nWidth = 0;
    int nHeight = 0;
};

class CMediaFrameQueue {
public:
    CMediaFrameQueue() = default;
    ~CMediaFrameQueue() { Empty(); }
    CMediaFrameQueue(const CMediaFrameQueue&) = delete;
    CMediaFrameQueue& operator=(const CMediaFrameQueue&) = delete;

    // Takes the frame over.
    void Push(const QueuedFrame& frame);
    // The oldest frame, now the caller's; false when the queue is empty.
    bool Pop(QueuedFrame& frame);
    // The oldest frame, still the queue's; nullptr when the queue is empty.
    const QueuedFrame* Front();
    int Count();
    // Bytes of frame data queued.
    std::int64_t Bytes();
    // Milliseconds of play time from the oldest to the newest frame; 0 when fewer than two.
    std::int64_t Span();
    // Releases every queued frame.
    void Empty();

    // Frees a frame's data and the frame itself.
    static void FreeFrame(MediaFrame* pFrame);

private:
    platform::RecursiveLock m_Lock;
    std::deque<QueuedFrame> m_Frames;
    std::int64_t m_nBytes = 0;
};
