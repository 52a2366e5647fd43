// The locked frame list of the course reader.
#include "player/course/CMediaFrameQueue.h"

#include "player/shell/CAutoLock.h"

// A frame without data is dropped, not queued. The byte total adds pFrame->nSize here, and Pop
// subtracts the same amount.
void CMediaFrameQueue::Push(const QueuedFrame& frame) {
    if (!frame.pFrame) return;
    CAutoLock lock(m_Lock);
    m_Frames.push_back(frame);
    m_nBytes += frame.pFrame->nSize;
}

bool CMediaFrameQueue::Pop(QueuedFrame& frame) {
    CAutoLock lock(m_Lock);
    if (m_Frames.empty()) return false;
    // The copy hands the frame to the caller. The queue no longer frees it.
    frame = m_Frames.front();
    m_Frames.pop_front();
    m_nBytes -= frame.pFrame->nSize;
    return true;
}

const QueuedFrame* CMediaFrameQueue::Front() {
    CAutoLock lock(m_Lock);
    // The lock is released on return, so the pointer stays valid only while no other thread pops
    // or empties the queue.
    return m_Frames.empty() ? nullptr : &m_Frames.front();
}

int CMediaFrameQueue::Count() {
    CAutoLock lock(m_Lock);
    return static_cast<int>(m_Frames.size());
}

std::int64_t CMediaFrameQueue::Bytes() {
    CAutoLock lock(m_Lock);
    return m_nBytes;
}

std::int64_t CMediaFrameQueue::Span() {
    CAutoLock lock(m_Lock);
    if (m_Frames.size() < 2) return 0;
    // This is the newest frame's play time minus the oldest's: 40 and 1040 give 1000.
    return m_Frames.back().nPlayTime - m_Frames.front().nPlayTime;
}

void CMediaFrameQueue::Empty() {
    CAutoLock lock(m_Lock);
    // Unlike Pop, this frees each frame's data and the frame itself.
    for (QueuedFrame& frame : m_Frames) FreeFrame(frame.pFrame);
    m_Frames.clear();
    m_nBytes = 0;
}

void CMediaFrameQueue::FreeFrame(MediaFrame* pFrame) {
    if (!pFrame) return;
    MediaFreeFrame(pFrame);
    delete pFrame;
}
