// A locked first-in, first-out list of container frames, one per course reader and media kind.
#pragma once

#include "platform/system/RecursiveLock.h"
#include "player/course/MediaReader.h"

#include <list>

class CMediaFrameQueue {
public:
    CMediaFrameQueue() = default;
    ~CMediaFrameQueue() { Empty(); }
    CMediaFrameQueue(const CMediaFrameQueue&) = delete;
    CMediaFrameQueue& operator=(const CMediaFrameQueue&) = delete;

    // Takes the frame over.
    void Push(MediaFrame* pFrame);
    // The oldest frame, now the caller's; nullptr when the queue is empty.
    MediaFrame* Pop();
    int Count();
    // Releases every queued frame.
    void Empty();

    // Frees a frame's data and the frame itself.
    static void FreeFrame(MediaFrame* pFrame);

private:
    platform::RecursiveLock m_Lock;
    std::list<MediaFrame*> m_Frames;
};
